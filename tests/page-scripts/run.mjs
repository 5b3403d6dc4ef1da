// Runs the *.test.js files with node's test runner. Each file drives a Chromium of its own, so no
// more files run at once than the cores this process may use, nor than the share ctest holds for it
// (TOLVEX_PAGE_SCRIPT_JOBS). A test's time limit is a ceiling for a loaded machine.
import { spawnSync } from 'node:child_process';
import os from 'node:os';

const cores = os.availableParallelism();
const share = Number(process.env.TOLVEX_PAGE_SCRIPT_JOBS) || cores;
const jobs = Math.max(1, Math.min(share, cores));
const run = spawnSync(
  process.execPath,
  ['--test', `--test-concurrency=${jobs}`, '--test-timeout=300000', ...process.argv.slice(2)],
  { stdio: 'inherit' },
);
process.exit(run.status ?? 1);
