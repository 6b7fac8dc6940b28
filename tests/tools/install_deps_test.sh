#!/bin/sh
# tools/install-deps against stand-ins for dpkg-query, apt-get, sudo and id
# on a PATH of their own: it installs only what is missing, says what, does
# nothing when all is there, goes through sudo when not root, and says so
# clearly where there is no apt or no sudo.
#   install_deps_test.sh SOURCE_DIR
set -u
script="$1/tools/install-deps"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# A PATH with the tools the script needs and the stand-ins asked for.
# installed: the packages dpkg-query knows; uid: what id -u says.
make_path() {
  bin="$work/bin-$1"
  rm -rf "$bin"
  mkdir -p "$bin"
  for tool in sh cat grep printf env; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
  done
  cat >"$bin/id" <<STUB
#!/bin/sh
echo "$2"
STUB
  chmod +x "$bin/id"
  echo "$bin"
}
with_dpkg() {
  cat >"$1/dpkg-query" <<'STUB'
#!/bin/sh
for p in $INSTALLED; do
  [ "$p" = "$3" ] && { printf 'install ok installed'; exit 0; }
done
exit 1
STUB
  cat >"$1/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$*" >>"$work/calls"
STUB
  chmod +x "$1/dpkg-query" "$1/apt-get"
}
with_sudo() {
  cat >"$1/sudo" <<STUB
#!/bin/sh
echo "sudo" >>"$work/calls"
exec "\$@"
STUB
  chmod +x "$1/sudo"
}
run() {
  rm -f "$work/calls"
  PATH="$1" INSTALLED="$2" "$1/sh" "$script" $3 >"$work/out" 2>"$work/err"
  echo $? >"$work/code"
}
expect() {
  grep -q -- "$2" "$work/$1" || fail "$3: no \"$2\" in $1: $(cat "$work/$1" 2>/dev/null)"
}
expect_code() {
  [ "$(cat "$work/code")" = "$1" ] || fail "$2: exit $(cat "$work/code"), not $1"
}

build="g++ cmake make libcli11-dev nlohmann-json3-dev"

# Root, everything there: nothing is installed.
bin=$(make_path root 0)
with_dpkg "$bin"
run "$bin" "$build" ""
expect_code 0 "all there"
expect out "every package is installed" "all there"
[ ! -e "$work/calls" ] || fail "all there: apt-get ran: $(cat "$work/calls")"

# Root, two missing: those two only, said first.
run "$bin" "g++ cmake make" ""
expect_code 0 "two missing"
expect out "installing libcli11-dev nlohmann-json3-dev" "two missing"
expect calls "apt-get update" "two missing"
expect calls "apt-get install -y -q libcli11-dev nlohmann-json3-dev$" "two missing"

# --tests adds the tests' packages.
run "$bin" "$build" "--tests"
expect calls "install -y -q libgtest-dev python3 python3-jsonschema chromium pkg-config libfluidsynth-dev fluid-soundfont-gm fluid-soundfont-gs$" "--tests"

# Not root: through sudo.
bin=$(make_path user 1000)
with_dpkg "$bin"
with_sudo "$bin"
run "$bin" "g++ cmake make libcli11-dev" ""
expect_code 0 "not root"
expect calls "^sudo$" "not root"
expect calls "install -y -q nlohmann-json3-dev$" "not root"

# Not root and no sudo: a clear message, nothing run.
bin=$(make_path nosudo 1000)
with_dpkg "$bin"
run "$bin" "g++" ""
expect_code 1 "no sudo"
expect err "not root and no sudo; as root, run: apt-get install cmake make" "no sudo"
[ ! -e "$work/calls" ] || fail "no sudo: apt-get ran"

# No apt: a clear message naming the packages.
bin=$(make_path noapt 0)
run "$bin" "" ""
expect_code 1 "no apt"
expect err "this system has no apt; install these packages" "no apt"
expect err "libcli11-dev nlohmann-json3-dev" "no apt"

# A bad argument.
bin=$(make_path root 0)
with_dpkg "$bin"
run "$bin" "" "--bogus"
expect_code 2 "bad argument"
expect err "usage: tools/install-deps" "bad argument"

[ "$failures" -eq 0 ] && echo "install-deps: all checks passed"
[ "$failures" -eq 0 ]
