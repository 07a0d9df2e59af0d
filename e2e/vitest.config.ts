import { defineConfig } from 'vitest/config';

// Browser tests: each file starts its own game service and one Chromium; at most two files run
// at once (the machines have two cores).
export default defineConfig({
  test: {
    include: ['**/*.e2e.test.ts'],
    exclude: ['**/node_modules/**'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    teardownTimeout: 30_000,
    pool: 'forks',
    maxWorkers: 2,
    fileParallelism: true,
    environment: 'node',
    // expect.poll waits for the page; 1 s is too short on a busy machine
    expect: { poll: { timeout: 20_000, interval: 100 } },
  },
});
