#!/usr/bin/env bash
# One case of the install tests (see CMakeLists.txt), in a temporary folder removed at the end.
#   install_test.sh moved_tree | example_cmake | example_pkgconfig | deb
# Environment: ORV_BUILD_DIR, ORV_SOURCE_DIR, ORV_PNG_CHECK, ORV_CMAKE, ORV_VERSION, ORV_EXTRA_CXXFLAGS,
# ORV_PACKAGE_DIR (deb: the packages scripts/package made).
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
  # The packages scripts/package made (the package_build test), as a user gets them.
  pkg=$ORV_PACKAGE_DIR
  arch=$(dpkg --print-architecture)
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  version=$(dpkg-parsechangelog -l "$ORV_SOURCE_DIR/debian/changelog" -S Version)
  [ "${version%-*}" = "$ORV_VERSION" ] || fail "debian/changelog is at $version, the project at $ORV_VERSION"
  for p in orvantide liborvantide1 liborvantide-dev; do
    [ -f "$pkg/${p}_${version}_${arch}.deb" ] || fail "no package ${p}_${version}_${arch}.deb in $pkg"
    [ -f "$pkg/${p}-dbgsym_${version}_${arch}.deb" ] || [ "$p" = liborvantide-dev ] ||
      fail "no detached debug symbols ${p}-dbgsym_${version}_${arch}.deb"
    dpkg-deb -c "$pkg/${p}_${version}_${arch}.deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/$p.contents"
  done
  expect_in() {  # PACKAGE FILE...
    local p=$1; shift
    for f in "$@"; do grep -qx "$f" "$work/$p.contents" || fail "$p does not install $f"; done
  }
  expect_in orvantide /usr/bin/orvantide /usr/lib/orvantide/OrvantideIndication.so \
    /usr/share/orvantide/default.palette /usr/share/orvantide/fonts.conf \
    /usr/share/bash-completion/completions/orvantide /usr/share/man/man1/orvantide.1.gz \
    /usr/share/man/man1/orvantide-serve.1.gz /usr/share/doc/orvantide/README.md.gz \
    /usr/share/doc/orvantide/docs/settings.md.gz /usr/share/doc/orvantide/copyright \
    /usr/share/doc/orvantide/changelog.Debian.gz /lib/systemd/system/orvantide-serve.service \
    /lib/systemd/system/orvantide-plc-sim.service /usr/lib/sysusers.d/orvantide.conf \
    /usr/lib/tmpfiles.d/orvantide.conf /etc/orvantide/serve.conf /etc/orvantide/plc-sim.conf
  expect_in liborvantide1 "/usr/lib/$multiarch/liborvplatform.so.1" "/usr/lib/$multiarch/liborvraster.so.1"
  expect_in liborvantide-dev /usr/include/orvantide/core/WizardHost.h /usr/include/orvantide/platform/CString.h \
    /usr/include/orvantide/raster/RasterSurface.h "/usr/lib/$multiarch/cmake/Orvantide/OrvantideConfig.cmake" \
    "/usr/lib/$multiarch/pkgconfig/orvantide.pc" "/usr/lib/$multiarch/liborvplatform.so"
  # Nothing twice, and no library or header outside its package.
  sort "$work"/*.contents | grep -v '/$' | uniq -d | grep . && fail "files in more than one package"
  grep -E '\.so(\.|$)|/include/' "$work/orvantide.contents" | grep -v OrvantideIndication.so && fail "orvantide holds SDK files"
  # Depends from the ELF files through the libraries' shlibs, plus the fonts.
  depends=$(dpkg-deb -f "$pkg/orvantide_${version}_${arch}.deb" Depends)
  libdepends=$(dpkg-deb -f "$pkg/liborvantide1_${version}_${arch}.deb" Depends)
  echo "orvantide Depends: $depends"
  echo "liborvantide1 Depends: $libdepends"
  for p in liborvantide1 libc6 libstdc++6 libpng16-16 libmodbus5 libmosquitto1 libsqlite3-0 libsodium23 \
      fonts-liberation; do
    echo "$depends" | tr "," "\n" | sed "s/^ *//; s/[ |].*//" | grep -qxF "$p" || fail "orvantide: Depends lacks $p"
  done
  for p in libc6 libfreetype6 libfontconfig1 libpng16-16; do
    echo "$libdepends" | tr "," "\n" | sed "s/^ *//; s/[ |].*//" | grep -qxF "$p" || fail "liborvantide1: Depends lacks $p"
  done
  dpkg-deb -f "$pkg/liborvantide-dev_${version}_${arch}.deb" Depends | grep -qF "liborvantide1 (= $version)" ||
    fail "liborvantide-dev does not depend on its own liborvantide1"
  dpkg-deb --ctrl-tarfile "$pkg/liborvantide1_${version}_${arch}.deb" | tar -t | grep -qx './triggers' ||
    fail "liborvantide1 has no ldconfig trigger"
  dpkg-deb --ctrl-tarfile "$pkg/liborvantide1_${version}_${arch}.deb" | tar -xO ./shlibs | grep -q '^liborvplatform 1 liborvantide1' ||
    fail "liborvantide1 has no shlibs for liborvplatform"
  # Hardened and stripped: BIND_NOW and no debug sections in what is installed.
  mkdir -p "$work/root"
  for p in orvantide liborvantide1 liborvantide-dev; do dpkg-deb -x "$pkg/${p}_${version}_${arch}.deb" "$work/root"; done
  for f in usr/bin/orvantide "usr/lib/$multiarch/liborvplatform.so.1" usr/lib/orvantide/OrvantideIndication.so; do
    readelf -d "$work/root/$f" | grep -q 'BIND_NOW\|FLAGS.*NOW' || fail "$f is not linked with -z now"
    readelf -S "$work/root/$f" | grep -q '\.debug_info' && fail "$f is not stripped"
  done
  LD_LIBRARY_PATH="$work/root/usr/lib/$multiarch" "$work/root/usr/bin/orvantide" info >"$work/info.out"
  grep -q "^module: $work/root/usr/lib/orvantide/OrvantideIndication.so" "$work/info.out" ||
    { cat "$work/info.out" >&2; fail "info from the extracted packages"; }
  ;;
*) fail "unknown case $case_name" ;;
esac
echo "install test $case_name: passed"
