// The web tests' checks: each prints "ok:" or "FAIL:" and is counted; the
// closing line is "NAME: N passed, N failed" and the exit status 1 on any failure.

/** The counts so far; a test that fails outside a check adds to `failures` itself. */
export const tally = {passed: 0, failures: 0};

export function check(ok, what, detail = '') {
  if (ok) {
    tally.passed++;
    console.log(`ok: ${what}`);
  } else {
    tally.failures++;
    console.log(`FAIL: ${what}${detail ? '\n' + detail : ''}`);
  }
}
