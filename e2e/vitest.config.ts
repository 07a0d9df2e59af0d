import { defineConfig } from 'vitest/config';

// Browser tests: the global setup starts one game service for the files that use the default
// options and checks once that the client signs in through it (the run stops at once when it
// cannot); a file that tunes or restarts its service starts its own. Each file has one engine;
// at most two files run at once (the machines have two cores). Two projects: "chromium" runs every browser test in
// Chromium; "host" runs the journeys (`*.journey.test.ts`, written once against the
// driver-neutral layer) again in the desktop host through WebKitGTK's WebDriver.
// `npm run -w e2e test -- --project host` runs one engine only.
export default defineConfig({
  test: {
    exclude: ['**/node_modules/**'],
    // Budgets: a test's limit is about three times its longest measured run with two files at
    // once on two cores (the files with longer tests set their own), so a test that hangs fails
    // in minutes, not in the quarter hour the old limits allowed.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    teardownTimeout: 30_000,
    pool: 'forks',
    maxWorkers: 2,
    // No second attempt for a test's own checks: a browser test that fails, fails. The fragile
    // steps around the tests (starting a browser, the host under Xvfb, its driver, a service)
    // repeat themselves where they happen and log it (tab.ts, service.ts), and the test command
    // names every such repeat in its last lines.
    globalSetup: ['./globalSetup.ts'],
    fileParallelism: true,
    environment: 'node',
    // expect.poll waits for the page; 1 s is too short on a busy machine
    expect: { poll: { timeout: 20_000, interval: 100 } },
    projects: [
      {
        extends: true,
        test: {
          name: 'chromium',
          include: ['**/*.e2e.test.ts', '**/*.journey.test.ts'],
          env: { VEXMOOR_ENGINE: 'chromium' },
        },
      },
      {
        extends: true,
        test: {
          name: 'host',
          include: ['**/*.journey.test.ts'],
          env: { VEXMOOR_ENGINE: 'host' },
        },
      },
    ],
  },
});
