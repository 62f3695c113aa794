#!/usr/bin/env bash
# The moments a race would need, made to happen every time: the program is
# stopped by gdb at the exact point and the world changed under it there.
#
#   debugger_test.sh KOLVEX SAMPLE.pcx
#
# 1. The output's symbolic link swapped to another PCX image once it is
#    open, and back before it is judged under the lock: only the locked
#    file may be judged, so the other image is never cut.
# 2. A signal while the lock on a file the run created is being taken, and
#    one at the very start of arming the guard: each waits until the guard
#    is whole, and the file goes.
# 3. A second interrupt raised while the first one's cleanup runs (so that
#    both wait in the same queue, where the lower number comes first): the
#    process still ends by the first.
# 4. An interrupt right after the lock on an output the run created: the
#    file goes again.
# 5. A write that fails (a file-size limit; SIGXFSZ is ignored), and a
#    SIGTERM in the roll-back that follows, after the cut and before the
#    name goes: the signal waits for the roll-back, and the file goes.
set -euo pipefail
kolvex=$(realpath "$1")
sample=$(realpath "$2")
if ! command -v gdb > /dev/null; then
  echo "gdb missing (apt-get install gdb): skipped"
  [ -z "${CI:-}" ] || { echo "FAIL: gdb missing on CI"; exit 1; }
  exit 77
fi
# A sanitized build's leak checker cannot run under a debugger.
export ASAN_OPTIONS=detect_leaks=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
status=0
fail() { echo "FAIL: $*"; status=1; ok=0; }
debug() { # SCRIPT: runs the program under gdb with it, its words on gdb.log
  timeout 120 gdb -batch -nx -x "$1" "$kolvex" > gdb.log 2>&1 || true
}
common='set pagination off
set confirm off
set breakpoint pending off'

# 1
ok=1
cp "$sample" in.pcx
cp "$sample" foreign.pcx
echo harmless > harmless.txt
ln -s harmless.txt out.pcx
cat > swap.gdb <<GDB
$common
tbreak kolvex::platform::Output::open
commands
  shell ln -sfn foreign.pcx out.pcx
  continue
end
tbreak kolvex::platform::Output::read_locked
commands
  shell ln -sfn harmless.txt out.pcx
  continue
end
run in.pcx out.pcx > run.out
GDB
debug swap.gdb
cmp -s foreign.pcx "$sample" || { tail -5 gdb.log; fail "1: the other image was cut to $(stat -c %s foreign.pcx) bytes"; }
grep -q 'exited normally' gdb.log || { tail -5 gdb.log; fail "1: the run did not finish"; }
[ "$(head -c 1 harmless.txt | od -An -tx1 | tr -d ' ')" = 0a ] || fail "1: the file the link names now holds no image"
[ $ok = 0 ] || echo "1: swapped links: the other image kept ($(stat -c %s foreign.pcx) bytes), the named file converted"

# 2
ok=1
for stop in flock "'kolvex::platform::(anonymous namespace)::arm_guard'"; do
  rm -f new.pcx
  cat > held.gdb <<GDB
$common
handle SIGTERM nostop noprint pass
tbreak $stop
run in.pcx new.pcx > run.out
signal SIGTERM
GDB
  debug held.gdb
  grep -q 'Temporary breakpoint 1,' gdb.log || { tail -5 gdb.log; fail "2: never stopped at $stop"; }
  grep -q 'terminated with signal SIGTERM' gdb.log || { tail -5 gdb.log; fail "2: at $stop: not ended by SIGTERM"; }
  [ ! -e new.pcx ] || fail "2: a signal at $stop left the file the run created ($(stat -c %s new.pcx) bytes)"
done
[ $ok = 0 ] || echo "2: a signal at the lock, and at the arming: the file the run created is gone"

# 3
ok=1
cat > second.gdb <<GDB
$common
handle SIGINT nostop noprint pass
handle SIGTERM nostop noprint pass
break kolvex::platform::Output::start
break on_signal
run in.pcx out.pcx > run.out
signal SIGTERM
call (int)raise(2)
delete
continue
GDB
debug second.gdb
grep -q 'terminated with signal SIGTERM' gdb.log || { tail -5 gdb.log; fail "3: the second signal took the first one's place"; }
[ $ok = 0 ] || echo "3: SIGTERM, then SIGINT in its cleanup: ended by SIGTERM"

# 4
ok=1
rm -f new.pcx
cat > created.gdb <<GDB
$common
handle SIGINT nostop noprint pass
tbreak kolvex::platform::Output::read_locked
run in.pcx new.pcx > run.out
signal SIGINT
GDB
debug created.gdb
grep -q 'terminated with signal SIGINT' gdb.log || { tail -5 gdb.log; fail "4: not ended by SIGINT"; }
[ ! -e new.pcx ] || fail "4: the file the run created is still there ($(stat -c %s new.pcx) bytes)"
[ $ok = 0 ] || echo "4: interrupted after the lock: the file the run created is gone"
# 5
ok=1
rm -f new.pcx
cat > rollback.gdb <<GDB
$common
handle SIGTERM nostop noprint pass
handle SIGXFSZ nostop noprint pass
set exec-wrapper prlimit --fsize=1024 --
tbreak 'kolvex::platform::(anonymous namespace)::remove_made'
run in.pcx new.pcx > /dev/null
signal SIGTERM
GDB
debug rollback.gdb
grep -q 'Temporary breakpoint 1,' gdb.log || { tail -5 gdb.log; fail "5: never stopped in the roll-back"; }
grep -q 'terminated with signal SIGTERM' gdb.log || { tail -5 gdb.log; fail "5: not ended by SIGTERM"; }
[ ! -e new.pcx ] || fail "5: a signal in the roll-back left the file ($(stat -c %s new.pcx) bytes)"
[ $ok = 0 ] || echo "5: a signal in the roll-back after a failed write: the file is gone"
[ $status = 0 ] && echo "debugger test: passed"
exit $status
