import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['test/**/*.test.ts'],
    // Every file starts its own servers. The files run one after another: the test command runs
    // them beside its other steps (scripts/test.sh), which use the second core.
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
    // What a socket event waits for: a busy machine can take more than a second to pass one on.
    expect: { poll: { timeout: 10000 } },
  },
});
