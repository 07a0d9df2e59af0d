import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['test/**/*.test.ts'],
    // Every file starts its own servers; two cores are shared, so run files one after another.
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
    // What a socket event waits for: a busy machine can take more than a second to pass one on.
    expect: { poll: { timeout: 10000 } },
  },
});
