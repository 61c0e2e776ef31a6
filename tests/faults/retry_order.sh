# The lines of announced retries. A retry's line on standard error comes
# after the blocks written before it when both streams go to one file
# (`>log 2>&1`): one at a time the blocks collect in the output's buffer,
# which is pushed before the line. A retry announced that a halt calls off
# says so.
. "$(dirname "$0")/common.inc"

fresh
for p in a flaky; do fake_project "$p"; done
mkdir bin
# a writes a line; flaky fails its first attempt and succeeds its second.
cat >bin/git <<EOF2
#!/bin/sh
case \$PWD in
*/a) echo one ;;
*) echo x >>"$WORK/attempts"
   [ "\$(wc -l <"$WORK/attempts")" -ge 2 ] || exit 1
   echo "run 2" ;;
esac
EOF2
chmod 755 bin/git
printf 'a\nflaky\n' >project.list
PATH="$PWD/bin:$PATH" OXBREL_RETRY=1 run_as_is "$OXBREL" log >log 2>&1 </dev/null
expect "one file" "status" 0 "$status"
expect_file "one file" "the blocks and the line in order" log "one

Trying flaky again in 1 s (attempt 2 of 2)
run 2

"

# At once with a halt: x fails for good while y's retry, announced, waits
# for its time, so the retry is called off with a line. x's second attempt
# fails once the line of y's retry is out; y's first once x's second goes.
fresh
for p in x y; do fake_project "$p"; done
mkdir bin
cat >bin/git <<EOF2
#!/bin/sh
case \$PWD in
*/x) echo . >>"$WORK/x-attempts"
   if [ "\$(wc -l <"$WORK/x-attempts")" -ge 2 ]; then
     touch "$WORK/x-second"
     i=0
     while ! grep -q "Trying y" "$ERR" && [ \$i -lt 200 ]; do sleep 0.05; i=\$((i + 1)); done
   fi
   exit 1 ;;
*) i=0
   while [ ! -e "$WORK/x-second" ] && [ \$i -lt 200 ]; do sleep 0.05; i=\$((i + 1)); done
   echo . >>"$WORK/y-attempts"; exit 1 ;;
esac
EOF2
chmod 755 bin/git
printf 'x\ny\n' >project.list
PATH="$PWD/bin:$PATH" OXBREL_JOBS=2 OXBREL_RETRY=1 OXBREL_HALT=1 run "$OXBREL" log
expect "halt" "status" 0 "$status"
expect_file "halt" "stderr" "$ERR" "Trying x again in 1 s (attempt 2 of 2)
Trying y again in 1 s (attempt 2 of 2)
Not trying y again (halted)
"
expect "halt" "y's attempts" 1 "$(wc -l <"$WORK/y-attempts")"
finish
