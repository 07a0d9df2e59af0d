import { basename } from 'node:path';
import { beforeEach } from 'vitest';
import { noteRetry } from './tab';

// A browser test that fails gets one more attempt (vitest.config.ts). Each failed attempt is
// printed here with its errors under the test's name, and listed in the test command's file of
// retries (VEXMOOR_RETRY_LOG), so that a test which needed its second attempt is named in the
// command's last lines even when that attempt passed.
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(() => {
    const attempt = (task.result?.retryCount ?? 0) + 1;
    const errors = (task.result?.errors ?? []).map((e) => (e.stack ?? `${e.name}: ${e.message}`).split('\n').filter((line) => !line.includes('/node_modules/')).slice(0, 10).join('\n'));
    console.error(`attempt ${attempt} of "${task.name}" failed:\n${errors.join('\n') || '(no error recorded)'}`);
    const project = process.env.VEXMOOR_ENGINE ?? '';
    const first = (task.result?.errors ?? [])[0];
    noteRetry(`browser test: [${project}] ${basename(task.file?.name ?? '')} > ${task.name}: attempt ${attempt} failed (${first ? first.message.split('\n')[0].slice(0, 200) : 'no error recorded'})`);
  });
});
