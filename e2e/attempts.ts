import { beforeEach } from 'vitest';

// A browser test that fails gets one more attempt, and when that one passes the report only
// marks it "(retry x1)". The failed attempt's errors are printed here, under the test's name, so
// a slip the second attempt covered can still be read from the log.
beforeEach(({ onTestFailed }) => {
  onTestFailed(({ task }) => {
    const attempt = (task.result?.retryCount ?? 0) + 1;
    const errors = (task.result?.errors ?? []).map((e) => (e.stack ?? `${e.name}: ${e.message}`).split('\n').filter((line) => !line.includes('/node_modules/')).slice(0, 10).join('\n'));
    console.error(`attempt ${attempt} of "${task.name}" failed:\n${errors.join('\n') || '(no error recorded)'}`);
  });
});
