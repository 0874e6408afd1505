#!/usr/bin/env bash
# One case of the install tests (see CMakeLists.txt), in a temporary folder removed at the end.
#   install_test.sh moved_tree | example_cmake | example_pkgconfig | deb
# Environment: ORV_BUILD_DIR, ORV_SOURCE_DIR, ORV_PNG_CHECK, ORV_CMAKE, ORV_VERSION, ORV_EXTRA_CXXFLAGS.
set -euo pipefail
case_name=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The faceplate at 96 dpi is 188 x 321; the example draws it with a margin of 10.
example_size=208x341

install_moved() {  # installs into a prefix, then moves it; prints the new place
  "$ORV_CMAKE" --install "$ORV_BUILD_DIR" --prefix "$work/first" >"$work/install.log" || {
    cat "$work/install.log" >&2; fail "cmake --install"; }
  mv "$work/first" "$work/moved"
  echo "$work/moved"
}

expect_files() {  # ROOT FILE...
  local root=$1; shift
  for f in "$@"; do [ -e "$root/$f" ] || fail "missing $f under $root"; done
}

run_example() {  # PROGRAM: with its built-in defaults, then with explicit paths; checks both pictures
  local out=$work/frames module palette
  mkdir -p "$work/defaults" "$out"
  (cd "$work/defaults" && "$1") >"$work/example.out" || { cat "$work/example.out" >&2; fail "example with its defaults"; }
  module=$(sed -n "s/^module=//p" "$work/paths")
  palette=$(sed -n "s/^palette=//p" "$work/paths")
  "$1" "$module" "$palette" "$out" | tee "$work/example.out"
  grep -q "handled 1" "$work/example.out" || fail "the press was not handled"
  "$ORV_PNG_CHECK" "$out/editor.png" --size "$example_size" --min-colors 8
  # The press opened the alarm-setting panel: the second picture differs from the first.
  "$ORV_PNG_CHECK" "$out/panel.png" --size "$example_size" --min-colors 8 --differs "$out/editor.png"
  cmp -s "$work/defaults/panel.png" "$out/panel.png" || fail "the built-in defaults draw another picture"
}

case $case_name in
moved_tree)
  prefix=$(install_moved)
  expect_files "$prefix" bin/orvantide lib/liborvplatform.so.1 lib/liborvraster.so.1 \
    lib/orvantide/OrvantideIndication.so share/orvantide/default.palette share/orvantide/fonts.conf \
    share/bash-completion/completions/orvantide include/orvantide/core/SuperWizard.h
  # Versioned names: the SONAME is the major version, the file the full one.
  readelf -d "$prefix/lib/liborvplatform.so.$ORV_VERSION" | grep -q 'SONAME.*\[liborvplatform.so.1\]' ||
    fail "liborvplatform has no versioned SONAME"
  for f in bin/orvantide lib/liborvraster.so.1 lib/orvantide/OrvantideIndication.so; do
    runpath=$(readelf -d "$prefix/$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    case $runpath in '$ORIGIN'*) ;; *) fail "$f: RUNPATH '$runpath' is not relative to the file" ;; esac
  done
  # From the moved tree, without --module, from an unrelated folder.
  (cd "$work" && "$prefix/bin/orvantide" info) >"$work/info.out"
  grep -q "^module: $prefix/lib/orvantide/OrvantideIndication.so" "$work/info.out" ||
    { cat "$work/info.out" >&2; fail "info did not use the installed module"; }
  grep -q '^type name: OrvantideIndication' "$work/info.out" || fail "info printed no type name"
  (cd "$work" && "$prefix/bin/orvantide" demo --out "$work/demo") >"$work/demo.out"
  pngs=("$work"/demo/*.png)
  [ ${#pngs[@]} -ge 2 ] && [ -e "${pngs[0]}" ] || fail "the demo wrote no pictures"
  for png in "${pngs[@]}"; do "$ORV_PNG_CHECK" "$png" --min-colors 8; done
  # The palette file is the one the host has built in: as --palette it draws the same picture.
  "$prefix/bin/orvantide" new "$work/one.dsp" >/dev/null
  "$prefix/bin/orvantide" render "$work/one.dsp" -o "$work/builtin.png"
  "$prefix/bin/orvantide" render "$work/one.dsp" -o "$work/file.png" --palette "$prefix/share/orvantide/default.palette"
  cmp -s "$work/builtin.png" "$work/file.png" || fail "the installed palette differs from the built-in one"
  man_page=$prefix/share/man/man1/orvantide.1
  if [ -e "$man_page" ]; then grep -q 'demo' "$man_page" || fail "the man page lacks the sub-commands"; fi
  ;;
example_cmake)
  prefix=$(install_moved)
  "$ORV_CMAKE" -S "$ORV_SOURCE_DIR/examples/minimal-host" -B "$work/example-build" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" "-DCMAKE_CXX_FLAGS=$ORV_EXTRA_CXXFLAGS" >"$work/cfg.log" ||
    { cat "$work/cfg.log" >&2; fail "configure of the example"; }
  "$ORV_CMAKE" --build "$work/example-build" >"$work/build.log" || { cat "$work/build.log" >&2; fail "build of the example"; }
  printf 'module=%s\npalette=%s\n' "$prefix/lib/orvantide/OrvantideIndication.so" \
    "$prefix/share/orvantide/default.palette" >"$work/paths"
  run_example "$work/example-build/minimal-host"
  ;;
example_pkgconfig)
  prefix=$(install_moved)
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  [ "$(pkg-config --modversion orvantide)" = "$ORV_VERSION" ] || fail "pkg-config version"
  [ -e "$(pkg-config --variable=module orvantide)" ] || fail "pkg-config names no module that exists"
  mkdir -p "$work/make"
  cp "$ORV_SOURCE_DIR/examples/minimal-host/minimal-host.cpp" "$ORV_SOURCE_DIR/examples/minimal-host/Makefile" "$work/make/"
  make -C "$work/make" CXXFLAGS="-O1 $ORV_EXTRA_CXXFLAGS" LDFLAGS="$ORV_EXTRA_CXXFLAGS" >"$work/make.log" ||
    { cat "$work/make.log" >&2; fail "make of the example"; }
  printf 'module=%s\npalette=%s\n' "$(pkg-config --variable=module orvantide)" \
    "$(pkg-config --variable=datadir orvantide)/default.palette" >"$work/paths"
  run_example "$work/make/minimal-host"
  ;;
deb)
  deb=$(ORV_CMAKE=$ORV_CMAKE "$ORV_SOURCE_DIR/scripts/package" --build-dir "$ORV_BUILD_DIR" --out "$work/pkg" --no-build 2>"$work/cpack.log") ||
    { cat "$work/cpack.log" >&2; fail "scripts/package"; }
  arch=$(dpkg --print-architecture)
  [ "$(basename "$deb")" = "orvantide_${ORV_VERSION}_${arch}.deb" ] || fail "package file name $(basename "$deb")"
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
  cat "$work/contents"
  for f in /usr/bin/orvantide /usr/lib/liborvplatform.so.1 /usr/lib/liborvraster.so.1 \
      /usr/lib/orvantide/OrvantideIndication.so /usr/include/orvantide/core/WizardHost.h \
      /usr/include/orvantide/platform/CString.h /usr/include/orvantide/raster/RasterSurface.h \
      /usr/lib/cmake/Orvantide/OrvantideConfig.cmake /usr/lib/pkgconfig/orvantide.pc \
      /usr/share/orvantide/default.palette /usr/share/bash-completion/completions/orvantide \
      /usr/share/doc/orvantide/host.md; do
    grep -qx "$f" "$work/contents" || fail "the package does not install $f"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for p in libc6 libstdc++6 libfreetype6 libfontconfig1 libpng16-16 libmodbus5 libmosquitto1 libsqlite3-0 \
      libsodium23 fonts-liberation; do
    echo "$depends" | tr "," "\n" | sed "s/^ *//; s/[ |].*//" | grep -qxF "$p" || fail "Depends lacks $p"
  done
  dpkg-deb -x "$deb" "$work/root"
  "$work/root/usr/bin/orvantide" info >"$work/info.out"
  grep -q "^module: $work/root/usr/lib/orvantide/OrvantideIndication.so" "$work/info.out" ||
    { cat "$work/info.out" >&2; fail "info from the extracted package"; }
  ;;
*) fail "unknown case $case_name" ;;
esac
echo "install test $case_name: passed"
