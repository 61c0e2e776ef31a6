# A retry's line on standard error comes after the blocks written before
# it when both streams go to one file (`>log 2>&1`): one at a time the
# blocks collect in the output's buffer, which is pushed before the line.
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
finish
