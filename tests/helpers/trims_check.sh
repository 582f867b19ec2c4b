#!/bin/bash
# The sanitizer build's check of what it leaves out (cmake/QuilloDiscoverTests.cmake), over a
# program in a test program's place whose list of cases grows when QUILLO_UNTRIMMED is set,
# as a test program's does when it trims: a case left out that the optimised test build
# registers, in a program it builds (GOLDEN), passes (and is not registered here); one it
# does not register, or one of a program it does not build, stops the build, named. Then,
# in a build that trims, the same of a case that plays its own table in part as it runs
# (trimming_program.cpp, built as a program the optimised build builds and as one it does
# not): it fails, saying so, where the rest of its table runs nowhere.
#
#   trims_check.sh <cmake> <QuilloDiscoverTests.cmake> <the optimised build's expression>
#                  <trimming program, built> <trimming program, not built> trimmed|whole
set -u
cmake=$1
discover=$2
optimised=$3
built=$4
unbuilt=$5
trims=$6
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

# Lists the program's cases as the sanitizer build does, as a program flagged GOLDEN ($1
# TRUE) or not; its messages in $work/messages.
discover() {
  "$cmake" -D EXE="$work/program" -D OUT="$work/ctest.cmake" -D WORKDIR="$work" -D ALONE= -D ONLY= \
    -D TIMEOUT=60 -D ENVIRONMENT= -D "GOLDEN=$1" "-D OPTIMISED=$optimised" -P "$discover" >"$work/messages" 2>&1
}

# Whether the messages name the case, with the words given; blanks and line breaks as one.
says() {
  tr -s ' \n' ' ' <"$work/messages" | grep -q "$1"
}

program Shipped/Played Seed2
rm -f "$work/ctest.cmake"
if ! discover TRUE; then
  echo "trims check: a case left out that the optimised build registers stopped the build:" >&2
  cat "$work/messages" >&2
  failed=1
elif ! grep -q 'Kept\.\*' "$work/ctest.cmake" || grep -q 'Shipped/Played' "$work/ctest.cmake"; then
  echo "trims check: the cases registered are not those the sanitizer build lists:" >&2
  cat "$work/ctest.cmake" >&2
  failed=1
fi

# Lists the program's cases as a program flagged GOLDEN ($1 TRUE) or not: the build stops,
# its messages naming the case left out and why ($2). $3 says what the case is.
expect_stopped() {
  if discover "$1"; then
    echo "trims check: $3 passed (GOLDEN $1)" >&2
    failed=1
  elif ! says "$2"; then
    echo "trims check: the build stopped without naming $3, and why (GOLDEN $1):" >&2
    cat "$work/messages" >&2
    failed=1
  fi
}
expect_stopped FALSE 'does not build it (its quillo_add_test_suite is not flagged GOLDEN): Shipped/Played\.Seed2 ' \
  "a case left out of a program the optimised build does not build"
program Plain Longer
expect_stopped TRUE 'does not register them either: Plain\.Longer Name them' \
  "a case left out that the optimised build does not register"
expect_stopped FALSE 'not flagged GOLDEN): Plain\.Longer Flag it GOLDEN' \
  "a case left out that the optimised build does not register, of a program it does not build"

# Runs the cases of program $1 that match $2, which play their table in part as they run:
# they pass, where $3 is empty, or fail saying $3. $4 says what they are.
expect_case() {
  if "$1" "--gtest_filter=$2" >"$work/messages" 2>&1; then
    [ -z "$3" ] && return
    echo "trims check: $4 trimmed its table and passed" >&2
  elif [ -z "$3" ]; then
    echo "trims check: $4 failed for trimming its table:" >&2
  elif says "$3"; then
    return
  else
    echo "trims check: $4 failed without saying why:" >&2
  fi
  cat "$work/messages" >&2
  failed=1
}
if [ "$trims" = trimmed ]; then
  expect_case "$built" 'Shipped/PlaysATable.*' '' "a case the optimised build registers"
  expect_case "$built" 'Plain/PlaysATable.*' 'Plain/PlaysATable\.InPart/0 plays its table in part .* does not play the rest' \
    "a case the optimised build does not register"
  expect_case "$unbuilt" 'Shipped/PlaysATable.*' \
    'Shipped/PlaysATable\.InPart/0 plays its table in part .* does not build this program' \
    "a case of a program the optimised build does not build"
fi

[ "$failed" = 0 ] && echo "trims check: the cases the optimised build registers, in a program it builds, passed; the others stopped the build or failed, named"
exit "$failed"
