#!/bin/bash
# The sanitizer build's check of what it leaves out (cmake/QuilloDiscoverTests.cmake), over a
# program in a test program's place whose list of cases grows when QUILLO_UNTRIMMED is set,
# as a test program's does when it trims: a case left out that the optimised test build
# registers passes (and is not registered here); one it does not register stops the build,
# named.
#
#   trims_check.sh <cmake> <QuilloDiscoverTests.cmake> <the optimised build's expression>
set -u
cmake=$1
discover=$2
optimised=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A program listing the suite Kept with one case, and, untrimmed, the case "$2" of the
# suite "$1" too.
program() {
  cat >"$work/program" <<PROGRAM
#!/bin/bash
[ "\$1" = --gtest_list_tests ] || exit 2
echo "Kept."
echo "  Always"
if [ -n "\${QUILLO_UNTRIMMED:-}" ]; then
  echo "$1.  # TypeParam = int"
  echo "  $2  # GetParam() = 2"
fi
PROGRAM
  chmod +x "$work/program"
}

# Lists the program's cases as the sanitizer build does; its messages in $work/messages.
discover() {
  "$cmake" -D EXE="$work/program" -D OUT="$work/ctest.cmake" -D WORKDIR="$work" -D ALONE= -D ONLY= \
    -D TIMEOUT=60 -D ENVIRONMENT= -D GOLDEN=FALSE "-D OPTIMISED=$optimised" -P "$discover" >"$work/messages" 2>&1
}

program Shipped/Played Seed2
rm -f "$work/ctest.cmake"
if ! discover; then
  echo "trims check: a case left out that the optimised build registers stopped the build:" >&2
  cat "$work/messages" >&2
  failed=1
elif ! grep -q 'Kept\.\*' "$work/ctest.cmake" || grep -q 'Shipped/Played' "$work/ctest.cmake"; then
  echo "trims check: the cases registered are not those the sanitizer build lists:" >&2
  cat "$work/ctest.cmake" >&2
  failed=1
fi

program Plain Longer
if discover; then
  echo "trims check: a case left out that the optimised build does not register passed" >&2
  failed=1
elif ! tr -s ' \n' ' ' <"$work/messages" | grep -q 'does not register them either: Plain\.Longer Name them'; then
  echo "trims check: the build stopped without naming the case left out:" >&2
  cat "$work/messages" >&2
  failed=1
fi

[ "$failed" = 0 ] && echo "trims check: the case the optimised build registers passed, the other stopped the build, named"
exit "$failed"
