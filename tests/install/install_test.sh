#!/usr/bin/env bash
# An installed orvella runs on its own files.
#
#   install_test.sh BUILD_DIR SOURCE_DIR BUILT_ORVELLA VERSION
#
# Installs the build into a temporary prefix, copies the prefix somewhere
# else (so nothing points at it but the program's own location), hides the
# source tree's assets from the copy, and then checks what a user gets:
# `--version`, a `fix` whose photo is byte for byte the build tree's, the
# settings read from PREFIX/share/orvella, the icon at each size, a manual
# page that renders and names every option the commands' --help does, a
# completion script that sources cleanly and completes, and the desktop entry.
set -uo pipefail
build=$1 source=$2 built=$3 version=$4

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvella-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

if ! "${CMAKE:-cmake}" --install "$build" --prefix "$tmp/staged" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi
# The prefix the install was told about is gone; only the copy remains.
cp -a "$tmp/staged" "$tmp/prefix"
rm -rf "$tmp/staged"
P=$tmp/prefix
orvella=$P/bin/orvella

for f in bin/orvella share/orvella/settings.txt share/orvella/rgbnoise2.png share/orvella/str/values/strings.xml \
  share/applications/orvella.desktop share/man/man1/orvella.1 share/bash-completion/completions/orvella; do
  [ -e "$P/$f" ] || fail "$f was not installed"
done
[ -x "$orvella" ] || { echo "FAIL: no program to run" >&2; exit 1; }

# The copy runs away from the checkout: no ORVELLA_ASSETS, the compiled-in
# source path refused, a home and a working directory of its own.
mkdir -p "$tmp/home" "$tmp/work"
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/data XDG_CONFIG_HOME=$tmp/home/config
export ORVELLA_IGNORE_BUILD_ASSETS=1 ORVELLA_QUIET=1
unset ORVELLA_ASSETS
cd "$tmp/work" || exit 1

# --version and -V.
for flag in --version -V; do
  out=$("$orvella" "$flag" 2>&1)
  [ "$out" = "orvella $version" ] || fail "orvella $flag printed '$out', not 'orvella $version'"
done

# fix. The added noise is drawn from the noise texture, an asset: the
# installed program's result must be the build tree's, and a copy without
# share/orvella must come out different (so the comparison can tell).
cp "$source/assets/onboard.jpg" photo.jpg
adjust=(--set idExposure=+20 --set idAddNoise=+50)
ORVELLA_IGNORE_BUILD_ASSETS=0 ORVELLA_ASSETS=$source/assets "$built" fix photo.jpg -o reference.jpg "${adjust[@]}" \
  >/dev/null 2>"$tmp/reference.err" || { cat "$tmp/reference.err" >&2; fail "the build tree's fix failed"; }
"$orvella" fix photo.jpg -o fixed.jpg "${adjust[@]}" >"$tmp/fix.out" 2>"$tmp/fix.err"
status=$?
if [ $status -ne 0 ]; then
  cat "$tmp/fix.err" >&2
  fail "installed fix exited $status"
elif ! grep -qxF "$tmp/work/fixed.jpg" "$tmp/fix.out"; then
  fail "installed fix did not print the saved path: $(cat "$tmp/fix.out")"
elif ! cmp -s fixed.jpg reference.jpg; then
  fail "installed fix's photo differs from the build tree's (are its assets found?)"
fi
cp -a "$P" "$tmp/bare"
rm -rf "$tmp/bare/share/orvella"
"$tmp/bare/bin/orvella" fix photo.jpg -o bare.jpg "${adjust[@]}" >/dev/null 2>&1
if [ -f bare.jpg ] && cmp -s bare.jpg reference.jpg; then
  fail "a copy without share/orvella gave the same photo: the assets came from somewhere else"
fi

# The settings come from PREFIX/share/orvella/settings.txt too.
cp -a "$P" "$tmp/tight"
sed -i 's/^input.max_bytes = .*/input.max_bytes = 1000/' "$tmp/tight/share/orvella/settings.txt"
"$tmp/tight/bin/orvella" fix photo.jpg -o tight.jpg >/dev/null 2>"$tmp/tight.err"
status=$?
if [ $status -ne 2 ] || ! grep -q "input.max_bytes" "$tmp/tight.err"; then
  fail "the installed settings.txt was not read (exit $status: $(cat "$tmp/tight.err"))"
fi

# Icons: every size made by the icon tool, in the hicolor theme, of its size.
sizes=0
for icon in "$source"/dist/icons/*x*.png; do
  size=$(basename "$icon" .png)
  installed=$P/share/icons/hicolor/$size/apps/orvella.png
  sizes=$((sizes + 1))
  if ! cmp -s "$icon" "$installed"; then
    fail "icon $size is not installed as $installed"
    continue
  fi
  # PNG IHDR: width and height, big-endian, at bytes 16..23.
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$installed")
  w=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3)) h=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
  [ "${w}x${h}" = "$size" ] || fail "icon $size is ${w}x${h}"
done
[ $sizes -ge 4 ] || fail "only $sizes icon sizes"

# The options a command's --help names, as the completion reads them.
options_of() {
  "$orvella" "$@" --help 2>/dev/null | grep -oE -- '(^|[][ |])--?[a-zA-Z][a-zA-Z0-9-]*' | sed 's/^[][ |]//' | sort -u
}

# The manual page renders without a warning and covers every command, each
# option its --help names, and the exit codes.
man_page=$P/share/man/man1/orvella.1
if command -v groff >/dev/null; then
  groff -man -Tutf8 -ww "$man_page" >/dev/null 2>"$tmp/groff.err"
  [ -s "$tmp/groff.err" ] && fail "groff warns about the manual page: $(cat "$tmp/groff.err")"
  # Long lines, so that no option is broken over two.
  text=$(groff -man -Tascii -P-cbou -rLL=300n "$man_page" 2>/dev/null)
  for want in "orvella $version" "EXIT STATUS" "orvella fix" "orvella resize" "orvella info" "orvella script" \
    "orvella --version" "--help" ".local/share/orvella" "Pictures/Kivent" "share/orvella"; do
    grep -qF -- "$want" <<<"$text" || fail "the manual page does not mention '$want'"
  done
  for code in 0 1 2; do
    grep -A40 "EXIT STATUS" <<<"$text" | grep -qE "^ +$code +[A-Z]" || fail "the manual page does not explain exit code $code"
  done
  # Each option is an entry of its own: a line that starts with it.
  for cmd in "" fix resize info script --headless; do
    # shellcheck disable=SC2086
    for opt in $(options_of $cmd); do
      case $opt in --help | --version) continue ;; esac  # sections of their own, checked above
      grep -qE -- "^ +$opt([ ,=]|\$)" <<<"$text" || fail "the manual page has no entry for '$opt' (from orvella $cmd --help)"
    done
  done
  if command -v man >/dev/null; then
    MANWIDTH=80 man -l -P cat "$man_page" >/dev/null 2>"$tmp/man.err" || fail "man -l: $(cat "$tmp/man.err")"
  fi
else
  echo "note: groff is not installed; the manual page was not rendered" >&2
fi

# Completion: sources in a plain bash without a word on stderr, and completes.
completion=$P/share/bash-completion/completions/orvella
err=$(bash --norc --noprofile -c "source '$completion'" 2>&1) || fail "sourcing the completion failed"
[ -z "$err" ] || fail "sourcing the completion printed: $err"
mkdir -p "$tmp/empty"
complete_words() {
  (cd "$tmp/empty" && PATH="$P/bin:$PATH" bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _orvella
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" 2>&1)
}
expect_completion() {  # WORDS... -- EXPECTED (exact, one per line)
  local words=() want
  while [ "$1" != -- ]; do words+=("$1"); shift; done
  shift
  want=$(printf "%s\n" "$@")
  got=$(complete_words "${words[@]}")
  [ "$got" = "$want" ] || fail "completing '${words[*]}' gave '$(tr '\n' ' ' <<<"$got")', not '$*'"
}
expect_completion orvella f -- fix
expect_completion orvella re -- resize
expect_completion orvella fix photo.jpg --set idExp -- idExposure=
expect_completion orvella fix photo.jpg --set idAddC -- idAddColorNoise=
expect_completion orvella resize a.jpg b.jpg --filter mit -- mitchell
expect_completion orvella fix --chroma "" -- 420 444
# The commands and the values of --format and --chroma are the ones the
# program's --help names, for each command that takes them.
expect_completion orvella "" -- fix info resize script warm-up help
expect_completion orvella w -- warm-up
expect_completion orvella fix photo.jpg --format "" -- jpeg png
expect_completion orvella resize a.jpg b.jpg --format p -- png
expect_completion orvella resize a.jpg b.jpg --chroma 4 -- 420 444
expect_completion orvella warm-up "" --
count=$(complete_words orvella fix photo.jpg --set "" | grep -c '^id[A-Za-z]*=$')
[ "$count" -eq 36 ] || fail "--set completes $count NAME= words, not the 36 adjustments"
for cmd in fix resize info script warm-up; do
  got=$(complete_words orvella "$cmd" -)
  for opt in $(options_of "$cmd") --help; do
    grep -qxF -- "$opt" <<<"$got" || fail "'orvella $cmd -' does not complete $opt"
  done
done
got=$(complete_words orvella -)
for opt in --version --help --headless --size --dpi; do
  grep -qxF -- "$opt" <<<"$got" || fail "'orvella -' does not complete $opt"
done
grep -qxF -- "--set" <<<"$got" && fail "'orvella -' offers fix's --set before any command"

# The desktop entry starts the installed program on a photo, with the icon's name.
desktop=$P/share/applications/orvella.desktop
for line in "Type=Application" "Exec=orvella %f" "Icon=orvella" "Terminal=false"; do
  grep -qxF "$line" "$desktop" || fail "orvella.desktop lacks '$line'"
done
grep -q '^MimeType=.*image/jpeg' "$desktop" || fail "orvella.desktop does not open JPEG photos"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi

[ $failures -eq 0 ] && echo "installed and ran from $P"
exit $((failures > 0))
