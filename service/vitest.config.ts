import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['test/**/*.test.ts'],
    // Every file starts its own servers (on ports of their own, with data folders of their own),
    // two files at once: a file keeps about one core busy (password hashing, service processes
    // starting), so two at once took 82 to 86 s where one after another took 136 s.
    fileParallelism: true,
    maxWorkers: 2,
    testTimeout: 60000,
    hookTimeout: 60000,
    // What a socket event waits for: a busy machine can take more than a second to pass one on.
    expect: { poll: { timeout: 10000 } },
  },
});
