import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['test/**/*.test.ts'],
    // Every file starts its own servers; two cores are shared, so run files one after another
    // (two at once took 82 to 86 s instead of 136 s, but a fresh-clone run then failed once in
    // hostile.test.ts with its socket refused as unauthorized).
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
    // What a socket event waits for: a busy machine can take more than a second to pass one on.
    expect: { poll: { timeout: 10000 } },
  },
});
