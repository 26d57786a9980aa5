# Each target installs the Debian packages it needs when they are missing (as root; otherwise it
# prints the apt-get line and stops), and only those: tools/deps.sh GROUP, the group named after
# "deps:" below (tools/deps.sh lists each group's packages).
#
# make run      (deps: build) build (Release) and start torvek on this terminal
# make test     (deps: test) build the test suite (the dev preset) and run it
# make check    (deps: check, all of them) check the sources' layout (format-check), then build
#               and run every test: the test suite (x87 backend),
#               the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the summation's
#               threads under ThreadSanitizer, the suite on the software backend (clang, sanitized),
#               the suite cross-built for aarch64 and for armhf and run under qemu, the arithmetic,
#               number and stream tests cross-built for i386 under qemu, the two backends compared
#               on whole runs, the POSIX build's suite, each fuzz target briefly, the web page in
#               Chromium, Firefox and WebKit, the Windows build under Wine (a failed test run once
#               more: Wine now and then fails a program's start), the .debs (lintian; each
#               installed, run and removed), the static programs (static-check) and the .rpms
#               (rpm-check)
# make asan, make tsan  (deps: test) the suite under ASan and UBSan; the worker threads under TSan
# make soft-clang  (deps: clang) the suite on the software backend, clang, sanitized
# make posix    (deps: test) the POSIX build (POSIX.1-2008 with termios and terminfo, no call of
#               Linux's own: the way to macOS and the BSDs) and its whole suite, here on Linux
# make aarch64, make armhf, make i386   (deps: the target's own) one cross target's build and its
#               tests under qemu
# make backend-diff  (deps: test) the two backends on the same random whole runs
# make deb      (deps: packages) the Debian packages build/debs/torvek_VERSION_ARCH.deb, ARCH in
#               DEB_ARCHES (amd64 arm64 armhf i386)
# make deb-check  (deps: packages) lintian on each package, and each installed into a scratch
#               root, run, removed
# make static   (deps: packages) the release programs for any Linux: each target's program linked
#               statically (build/static-ARCH/stripped/torvek), ARCH in STATIC_ARCHES (as DEB_ARCHES)
# make static-root  (deps: packages) each static program's ELF facts and its runs alone in an
#               empty root
# make static-check  (deps: packages, test, aarch64, armhf) static-root; each at a terminal in an
#               empty root, the terminal's description in each usual place and in none; the
#               whole-run tests on each static program
# make rpm      (deps: packages) the RPM packages build/rpms/torvek-VERSION-1.ARCH.rpm (x86_64,
#               aarch64, armv7hl, i686) of the static programs
# make rpm-check  (deps: packages) rpmlint on each, and each installed into a scratch root, run,
#               removed
# make release  (deps: packages, windows) build/release-files: each .deb and .rpm,
#               torvek-VERSION-linux-ARCH.tar.gz (the static program, its man page, the README,
#               the copyright), the Windows zip and SHA256SUMS, after deb-check, rpm-check and
#               static-root
# make release-check  (deps: packages, windows) the release made twice, in two fresh clones some
#               minutes apart, compared file by file (REPRODUCIBLE_PAUSE seconds, default 120)
# make fuzz     (deps: clang) run each fuzz target for longer (FUZZ_SECONDS, default 300)
# make install  (deps: build) install torvek and its man page under PREFIX (default /usr/local)
# make web      (deps: web) build the web page into one folder, build/web/site: the page, its
#               script, the program (the software backend) as torvek.wasm and, with WebAssembly
#               threads, torvek-threads.wasm, the pinned terminal component, the font,
#               and what keeps the page offline and installable (its service worker, manifest, icons)
# make web-serve  (deps: web) build the page and serve it on this machine (WEB_PORT, default 8080)
# make web-check  (deps: web-test) the browser tests: the page in Chromium, Firefox and WebKit,
#               compared with the terminal; the local server
# make web-bench  (deps: web, bench) the page's figures: the banner's time on a first visit and on
#               a reload, the bytes of a first visit (the page isolated and not), each build's
#               .wasm's size, a pass in the page against a pass of the native software backend,
#               the longest run in the page on every core against the native program's
# make windows  (deps: windows) cross-build torvek.exe for 64-bit Windows (mingw-w64, static) into
#               build/windows
# make windows-check  (deps: windows-test) the Windows build's tests under Wine: the suite, the
#               console scenarios, the whole runs, and its whole runs on both backends against
#               this machine's
# make windows-zip  (deps: windows) torvek-VERSION-windows-x86_64.zip: torvek.exe and its
#               README.txt (packaging/windows/README.txt, as a Windows text file: CR LF)
# make bench-scaling  (deps: bench) the summation's speed-up with the cores: the longest run (A > 0
#               and A < 0), 10^6, 10^5, 10^3 and 10 passes on 1, 2, 4, 8 and all cores, both
#               backends, wall and CPU time against one core, a process's cold first call beside
#               the warm median after it, and a busy row (seven CPUs, two held by spinning
#               processes, against four free) (SCALING_ROUNDS interleaved rounds, default 5)
# make format   (deps: format) lay out every C++ source by .clang-format, in place
# make format-check  (deps: format) fail, naming the files, where a source is not laid out so
#
# Every build is a preset of CMakePresets.json, configured, built and tested the same way by
# hand (cmake --preset NAME; cmake --build --preset NAME; ctest --preset NAME) as from here; each
# lives in build/NAME. JOBS limits the build's and the tests' parallel jobs (default: every core).
JOBS         ?= $(shell nproc)
PREFIX       ?= /usr/local
FUZZ_SECONDS ?= 300
SMOKE_SECONDS ?= 10

BACKEND_RUNS ?= 1000000
# Under Wine a run costs what it costs natively; the Windows builds' comparison is shorter, as the
# Linux one covers the backends themselves.
WINDOWS_RUNS ?= 200000
VERSION := $(shell sed -n 's/^project.torvek VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
WINDOWS_ZIP ?= build/torvek-$(VERSION)-windows-x86_64.zip
SCALING_ROUNDS ?= 5

# The packages: one for this machine's architecture and one for each cross target, each from its
# own release build (the presets package-ARCH); the release files gathered in one folder.
DEB_ARCHES  ?= amd64 arm64 armhf i386
DEB_DIR     ?= build/debs
RELEASE_DIR ?= build/release-files
DEBS         = $(foreach arch,$(DEB_ARCHES),$(DEB_DIR)/torvek_$(VERSION)_$(arch).deb)
# How each package's program runs here for its install test: natively, or under qemu-user with
# the multiarch loader (as the cross builds' tests run).
RUN_amd64 =
RUN_arm64 = qemu-aarch64 -L /
RUN_armhf = qemu-arm -L /
RUN_i386  = qemu-i386 -L /

WEB_BUILD ?= build/web
WEB_SITE  ?= $(WEB_BUILD)/site
WEB_PORT  ?= 8080
WEB_JOBS  ?= $(shell n=$$(nproc); [ $$n -gt 6 ] && n=6; echo $$n)
# Debian's emscripten runs its tools with the machine's node, which does not look in
# /usr/share/nodejs by itself. Its system libraries come prebuilt in a frozen cache
# (/usr/share/emscripten/cache), read by every user; another cache folder would be empty and,
# frozen, refused.
WEB_ENV   = NODE_PATH=/usr/share/nodejs

# the Debian packages of a group, installed when missing: $(call deps,GROUP...)
deps = @tools/deps.sh $(1)
# configure a preset: $(call configure,NAME[,BUILD_FOLDER[,CMAKE_ARGUMENTS]]) (BUILD_FOLDER where
# the preset's is not build/NAME). A build folder made by another generator (the presets used
# Make's before Ninja's) is configured afresh.
configure = c=$(or $(2),build/$(1))/CMakeCache.txt; fresh=; \
  [ ! -f $$c ] || grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$$' $$c || fresh=--fresh; \
  cmake --preset $(1) $$fresh $(3) >/dev/null
# configure and build a preset: $(call preset,NAME)
preset = $(call configure,$(1)) && cmake --build --preset $(1) -j $(JOBS)

.PHONY: run check check-deps deps build test asan tsan soft-clang soft aarch64 armhf i386 backend-diff \
        posix fuzz-build fuzz-smoke fuzz install clean web web-serve web-check web-bench windows windows-check \
        windows-zip deb deb-check static static-root static-check rpm rpm-check release release-check \
        bench-scaling format format-check

run:
	$(call deps,build)
	@$(call configure,release) && cmake --build --preset release -j $(JOBS) >/dev/null
	@build/release/torvek

# Every package any target here needs.
deps:
	$(call deps,all)

# The packages of everything make check runs, installed at once before it starts.
check-deps:
	$(call deps,check)

build:
	$(call deps,test)
	$(call preset,dev)

test: build
	ctest --preset dev -j $(JOBS)

asan:
	$(call deps,test)
	$(call preset,asan)
	ctest --preset asan -j $(JOBS)

# The summation's worker threads under ThreadSanitizer.
tsan:
	$(call deps,test)
	$(call preset,tsan)
	ctest --preset tsan -j $(JOBS)

# The software backend on this machine, built with clang and the sanitizers.
soft-clang:
	$(call deps,clang)
	$(call preset,soft-clang)
	ctest --preset soft-clang -j $(JOBS)

# The software backend with g++ and no sanitizer: the other side of the backends' comparison.
soft:
	$(call deps,test)
	$(call preset,soft)

# The POSIX build (no call beyond POSIX.1-2008, termios and terminfo: the way to macOS and the
# BSDs) and its whole suite, here on Linux.
posix:
	$(call deps,test)
	$(call preset,posix)
	ctest --preset posix -j $(JOBS)

# The cross targets, each built and its tests run under qemu-user: for aarch64 and for 32-bit ARM
# (armhf), both on the software backend, the whole suite; for 32-bit x86 (i386, the x87 backend)
# the arithmetic of both backends, the number text and the scanner, the byte-exact stream runs
# (its test preset's filter). The rest is left out there: under qemu-i386, once a signal handler
# has run, pthread_self names another thread (the last one made), which the signal tests meet.
aarch64 armhf i386:
	$(call deps,$@)
	$(call preset,$@)
	ctest --preset $@ -j $(JOBS)

# The two backends on the same random whole runs: identical output bytes, run for run.
backend-diff: build soft
	build/dev/tests/backend_runs --seed $$(date +%Y%m%d) --count $(BACKEND_RUNS) --jobs $(JOBS) --compare-with build/soft/tests/backend_runs

fuzz-build:
	$(call deps,clang)
	$(call preset,fuzz)

# Each target runs from its committed seed corpus; new inputs go to a scratch folder, never into
# the repository. A crash fails the run and leaves the reproducer in build/fuzz/findings/.
fuzz-smoke fuzz: fuzz-build
	@seconds=$(if $(filter fuzz,$@),$(FUZZ_SECONDS),$(SMOKE_SECONDS)); \
	mkdir -p build/fuzz/findings; \
	for f in build/fuzz/fuzz/*_fuzz; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); \
	  scratch=$$(mktemp -d); \
	  echo "fuzz: $$name for $$seconds s"; \
	  dict=; [ -f fuzz/$$name.dict ] && dict=-dict=fuzz/$$name.dict; \
	  $$f $$dict -max_total_time=$$seconds -print_final_stats=0 -artifact_prefix=build/fuzz/findings/$$name- \
	      $$scratch fuzz/corpus/$$name >build/fuzz/$$name.log 2>&1 \
	    || { tail -40 build/fuzz/$$name.log; rm -rf $$scratch; exit 1; }; \
	  grep -E '^#[0-9]+.*(DONE|pulse)' build/fuzz/$$name.log | tail -1; \
	  rm -rf $$scratch; \
	done

# The web page. The program: two emscripten builds of the same sources, software backend, one
# with WebAssembly threads (for a cross-origin isolated page) and one without. The
# pinned JavaScript packages: npm ci from web/package-lock.json into the build, once per lock.
# The site: copies of the page's files, the program, the packages' files it loads and the font
# (cut down to code page 437 by the emscripten build), so that nothing is fetched from anywhere
# else when it runs. The tests' accessibility checker (axe-core) stays in the build's packages.
web:
	$(call deps,web)
	export $(WEB_ENV); $(call configure,web,$(WEB_BUILD)/wasm)
	$(WEB_ENV) cmake --build --preset web -j $(WEB_JOBS)
	export $(WEB_ENV); $(call configure,web-threads,$(WEB_BUILD)/wasm-threads)
	$(WEB_ENV) cmake --build --preset web-threads -j $(WEB_JOBS)
	@mkdir -p $(WEB_BUILD)/npm
	@cmp -s web/package-lock.json $(WEB_BUILD)/npm/package-lock.json && [ -d $(WEB_BUILD)/npm/node_modules ] || { \
	  cp web/package.json web/package-lock.json $(WEB_BUILD)/npm/ && \
	  (cd $(WEB_BUILD)/npm && npm ci --no-audit --no-fund --loglevel=error); }
	@rm -rf $(WEB_SITE) && mkdir -p $(WEB_SITE)
	cp web/index.html web/page.js web/page.css web/worker.js $(WEB_BUILD)/wasm/torvek.js $(WEB_BUILD)/wasm/torvek.wasm \
	   $(addprefix $(WEB_BUILD)/wasm-threads/torvek-threads,.js .wasm .worker.js) web/thread.js \
	   $(WEB_BUILD)/npm/node_modules/@xterm/xterm/lib/xterm.js $(WEB_BUILD)/npm/node_modules/@xterm/xterm/css/xterm.css \
	   $(WEB_BUILD)/wasm/DejaVuSansMono-cp437.woff2 web/manifest.webmanifest web/icon.svg $(WEB_SITE)/
	rsvg-convert -w 192 -h 192 web/icon.svg -o $(WEB_SITE)/icon-192.png
	rsvg-convert -w 512 -h 512 web/icon.svg -o $(WEB_SITE)/icon-512.png
	node web/stamp.js $(WEB_SITE)
	@echo "web: the site is in $(WEB_SITE)"

web-serve: web
	node web/serve.js $(WEB_SITE) $(WEB_PORT)

# The browser tests drive the page in three engines (Debian's Chromium, Firefox ESR, and WebKitGTK's
# MiniBrowser under Xvfb) and compare its screens with those of the native binary in a
# pseudo-terminal (web_pty_screens, from the test build). One file per engine; node runs the
# files side by side where there are cores for it.
web-check: web build
	$(call deps,web-test)
	cmake --build --preset dev -j $(WEB_JOBS) --target web_pty_screens
	TORVEK_WEB_SITE=$(WEB_SITE) TORVEK_PTY_SCREENS=build/dev/tests/web_pty_screens \
	TORVEK_WEB_OUTPUT=$(WEB_BUILD)/test-output NODE_PATH=$(abspath $(WEB_BUILD))/npm/node_modules \
	  node --test --test-reporter=spec tests/web/

# The page's figures, measured on this machine (written down in doc/performance.md). The floors:
# the native software backend without the sanitizers, built with clang (emscripten's compiler)
# and g++, for a pass; the native program as make run builds it (preset release), for the longest
# run on every core. WEB_BENCH_ARGS: measure.js's options (--threads: the page on 1, 2, 4, 8 and
# all its threads too).
web-bench: web
	$(call deps,clang)
	$(call configure,web-native-soft) && cmake --build --preset web-native-soft -j $(WEB_JOBS)
	$(call configure,web-native-soft-clang) && cmake --build --preset web-native-soft-clang -j $(WEB_JOBS)
	$(call configure,release) && cmake --build --preset release -j $(WEB_JOBS)
	TORVEK_WEB_SITE=$(WEB_SITE) TORVEK_NATIVE=build/release/torvek TORVEK_NATIVE_SOFT=build/web-native-soft/torvek \
	TORVEK_NATIVE_SOFT_CLANG=build/web-native-soft-clang/torvek \
	NODE_PATH=$(abspath $(WEB_BUILD))/npm/node_modules node tests/web/measure.js $(WEB_BENCH_ARGS)

# Windows: torvek.exe alone (what a user of the Windows build needs), then the tests. The whole
# runs of the test suite are the Linux build's test programs starting torvek.exe through Wine,
# so they need the dev build. The two backends' comparison: this machine's x87 build against
# the Windows builds of both backends, run for run.
windows:
	$(call deps,windows)
	$(call configure,windows) && cmake --build --preset windows-exe -j $(JOBS)
	@echo "windows: build/windows/torvek.exe"

windows-check: build
	$(call deps,windows-test)
	$(call preset,windows)
	$(call configure,windows-soft) && cmake --build --preset windows-soft -j $(JOBS)
	ctest --preset windows -j $(JOBS)
	build/dev/tests/backend_runs --seed $$(date +%Y%m%d) --count $(WINDOWS_RUNS) --compare-with build/windows/tests/backend_runs-wine
	build/dev/tests/backend_runs --seed $$(date +%Y%m%d) --count $(WINDOWS_RUNS) --compare-with build/windows-soft/tests/backend_runs-wine

# torvek.exe without its debugging information and its own README.txt (a Windows text file, CR
# LF), in a zip made the same from the same sources (tools/windows-zip.sh).
windows-zip: windows
	tools/windows-zip.sh build/windows/torvek.exe packaging/windows/README.txt $(WINDOWS_ZIP)

# The summation on 1, 2, 4, 8 and all cores, both backends' optimized builds, in one table.
bench-scaling:
	$(call deps,bench)
	$(call preset,bench)
	$(call preset,bench-soft)
	build/bench/bench/scaling --repeat $(SCALING_ROUNDS) --soft build/bench-soft/bench/scaling


# The packages, torvek_VERSION_ARCH.deb in DEB_DIR: each target's program built (package-ARCH),
# staged with its man page, copyright and changelog, and made by dpkg-deb (tools/deb.sh).
deb:
	$(call deps,packages)
	@for arch in $(DEB_ARCHES); do \
	  { $(call preset,package-$$arch); } >/dev/null && tools/deb.sh build/package-$$arch $$arch $(DEB_DIR) || exit 1; \
	done

# lintian on every package, every tag shown and none allowed (errors, warnings, the informational,
# pedantic and experimental tags: binary-file-built-without-LFS-support is one), and each
# installed into a scratch root, run, removed, and nothing left (tests/package/deb_install_test.sh).
LINTIAN = lintian -E -I --pedantic --fail-on error,warning,info,pedantic,experimental
deb-check: deb
	$(LINTIAN) $(DEBS)
	@$(foreach arch,$(DEB_ARCHES),tests/package/deb_install_test.sh $(DEB_DIR)/torvek_$(VERSION)_$(arch).deb $(VERSION) $(RUN_$(arch)) &&) true

# The release programs for any Linux of each target: static-ARCH, the package's program linked
# statically (no shared library; static-pie but on armhf), and its stripped copy
# build/static-ARCH/stripped/torvek, which the tar.gz and the .rpm hold.
STATIC_ARCHES ?= $(DEB_ARCHES)
static:
	$(call deps,packages)
	@for arch in $(STATIC_ARCHES); do \
	  { $(call preset,static-$$arch); } >/dev/null || exit 1; echo "static: build/static-$$arch/stripped/torvek"; \
	done

# Each static program's ELF facts, and its runs alone in an empty root (tests/package/static_root_test.sh).
static-root: static
	@$(foreach arch,$(STATIC_ARCHES),tests/package/static_root_test.sh build/static-$(arch)/stripped/torvek $(arch) $(VERSION) &&) true

# The static programs as a user meets them: alone in a root; at a terminal in an empty root,
# the terminal's description found in each place a distribution keeps it, and in none
# (static_terminal_test, x86-64 and i386: this machine's kernel runs both); and the whole-run
# tests (the stream runs and the terminal runs, group run.) of each: this machine's on x86-64 and
# i386, the cross builds' under qemu on aarch64 and armhf.
static-check: static-root build
	$(call deps,aarch64 armhf)
	cmake --build --preset dev -j $(JOBS) --target static_terminal_test
	@for arch in amd64 i386; do \
	  echo "static-check: static-$$arch at a terminal, in an empty root"; \
	  TORVEK_STATIC_BINARY=build/static-$$arch/stripped/torvek build/dev/tests/static_terminal_test --gtest_brief=1 || exit 1; \
	done
	TORVEK_TEST_BINARY=$(abspath build/static-amd64/stripped/torvek) ctest --preset dev -R '^run\.' -j $(JOBS)
	TORVEK_TEST_BINARY=$(abspath build/static-i386/stripped/torvek) ctest --preset dev -R '^run\.' -j $(JOBS)
	$(call preset,aarch64)
	TORVEK_TEST_BINARY=$(abspath build/static-arm64/stripped/torvek-emulated) ctest --preset aarch64 -R '^run\.' -j $(JOBS)
	$(call preset,armhf)
	TORVEK_TEST_BINARY=$(abspath build/static-armhf/stripped/torvek-emulated) ctest --preset armhf -R '^run\.' -j $(JOBS)

# The RPM packages, torvek-VERSION-1.RPM_ARCH.rpm in RPM_DIR (x86_64, aarch64, armv7hl, i686):
# each target's static program with its man page, the README and the copyright file, from
# packaging/torvek.spec by rpmbuild (tools/rpm.sh). One package serves every RPM distribution of
# its processor.
RPM_DIR ?= build/rpms
RPM_ARCH_amd64 = x86_64
RPM_ARCH_arm64 = aarch64
RPM_ARCH_armhf = armv7hl
RPM_ARCH_i386  = i686
RPMS = $(foreach arch,$(STATIC_ARCHES),$(RPM_DIR)/torvek-$(VERSION)-1.$(RPM_ARCH_$(arch)).rpm)
rpm: static
	@$(foreach arch,$(STATIC_ARCHES),tools/rpm.sh build/static-$(arch) $(arch) $(RPM_DIR) &&) true

# rpmlint on every package, every message an error but those packaging/rpmlint.toml lets through
# (each with its reason), and each installed into a scratch root, run, removed, nothing left
# (tests/package/rpm_install_test.sh).
rpm-check: rpm
	rpmlint --strict -c packaging/rpmlint.toml $(RPMS)
	@$(foreach rpm,$(RPMS),tests/package/rpm_install_test.sh $(rpm) $(VERSION) &&) true

# The release files in RELEASE_DIR: each target's package, its .rpm and
# torvek-VERSION-linux-ARCH.tar.gz (the static program, its man page, the README and the
# copyright file), the Windows build's zip, and SHA256SUMS of them all.
release: deb-check static-root rpm-check windows-zip
	tools/release.sh $(RELEASE_DIR) $(STATIC_ARCHES) -- $(DEBS) $(RPMS) $(WINDOWS_ZIP)

# The release made twice, from two clones of this repository's HEAD in two folders some minutes
# apart, every file compared (tests/package/reproducible_release.sh; REPRODUCIBLE_PAUSE seconds
# between the two, default 120).
REPRODUCIBLE_PAUSE ?= 120
release-check:
	$(call deps,packages windows)
	tests/package/reproducible_release.sh --pause $(REPRODUCIBLE_PAUSE) --jobs $(JOBS) .

# The C++ sources' layout (.clang-format): applied in place, or checked (the files that differ
# named, nothing changed). The generated tables (*.inc) stay as their generators write them.
FORMAT_FILES = git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.c'
format:
	$(call deps,format)
	$(FORMAT_FILES) | xargs -0 clang-format -i
format-check:
	$(call deps,format)
	$(FORMAT_FILES) | xargs -0 clang-format --dry-run -Werror

check: check-deps format-check test asan tsan soft-clang posix aarch64 armhf i386 backend-diff fuzz-smoke web-check windows-check deb-check \
       static-check rpm-check

install:
	$(call deps,build)
	$(call configure,release,,-DCMAKE_INSTALL_PREFIX=$(PREFIX))
	cmake --build --preset release -j $(JOBS)
	cmake --install build/release

clean:
	rm -rf build
