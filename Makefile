# make run      install what the build needs when it is missing, build (Release) and start torvek
#               on this terminal
# make check    install what is missing, build, and run every test: the test suite (x87 backend),
#               the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the summation's
#               threads under ThreadSanitizer, the suite on the software backend (clang, sanitized),
#               the suite cross-built for aarch64 and for armhf and run under qemu, the arithmetic,
#               number and stream tests cross-built for i386 under qemu, the two backends compared
#               on whole runs, each fuzz target briefly, the web page in Chromium, Firefox and WebKit,
#               and the packages (lintian; each installed, run and removed)
# make aarch64, make armhf, make i386   one cross target's build and its tests under qemu
# make deb      the Debian packages build/debs/torvek_VERSION_ARCH.deb, ARCH in DEB_ARCHES
#               (amd64 arm64 armhf i386)
# make deb-check  lintian on each package, and each installed into a scratch root, run, removed
# make release  build/release-files: each package, torvek-VERSION-linux-ARCH.tar.gz (the program,
#               its man page, the README, the copyright) and SHA256SUMS
# make fuzz     run each fuzz target for longer (FUZZ_SECONDS, default 300)
# make install  install torvek and its man page under PREFIX (default /usr/local)
# make web      build the web page into one folder, build/web/site: the page, its script,
#               torvek.wasm (the software backend), the pinned terminal component, the font, and
#               what keeps the page offline and installable (its service worker, manifest, icons)
# make web-serve  build the page and serve it on this machine (WEB_PORT, default 8080)
# make web-check  the browser tests: the page in Chromium, Firefox and WebKit, compared with the
#               terminal; the local server
# make web-bench  the page's figures: the banner's time on a first visit and on a reload, the
#               bytes of a first visit, torvek.wasm's size, a pass in the page against a pass of
#               the native software backend
# make windows  cross-build torvek.exe for 64-bit Windows (mingw-w64, static) into build/windows
# make windows-check  the Windows build's tests under Wine: the suite, the console scenarios, the
#               whole runs, and its whole runs on both backends against this machine's
# make windows-zip  torvek-VERSION-windows-x86_64.zip: torvek.exe and the README as text (CRLF)
# make bench-scaling  the summation's speed-up with the cores: the longest run, 10^6 passes and 10
#               passes on 1, 2, 4, 8 and all cores, both backends, wall and CPU time against one core
#               (SCALING_ROUNDS interleaved rounds, default 5)
# Every build is a preset of CMakePresets.json, configured, built and tested the same way by
# hand (cmake --preset NAME; cmake --build --preset NAME; ctest --preset NAME) as from here; each
# lives in build/NAME.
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

# configure and build a preset: $(call preset,NAME)
preset = cmake --preset $(1) >/dev/null && cmake --build --preset $(1) -j $(JOBS)

.PHONY: run check deps build-deps build test asan tsan soft-clang soft posix aarch64 armhf i386 backend-diff fuzz-build fuzz-smoke fuzz \
        install clean web-deps web web-serve web-check web-bench windows-deps windows windows-check windows-zip \
        deb deb-check release bench-scaling

run: build-deps
	@cmake --preset release >/dev/null && cmake --build --preset release -j $(JOBS) >/dev/null
	@build/release/torvek

deps:
	@tools/deps.sh

build-deps:
	@tools/deps.sh build

build: deps
	$(call preset,dev)

test: build
	ctest --preset dev -j $(JOBS)

asan: deps
	$(call preset,asan)
	ctest --preset asan -j $(JOBS)

# The summation's worker threads under ThreadSanitizer.
tsan: deps
	$(call preset,tsan)
	ctest --preset tsan -j $(JOBS)

# The software backend on this machine, built with clang and the sanitizers.
soft-clang: deps
	$(call preset,soft-clang)
	ctest --preset soft-clang -j $(JOBS)

# The software backend with g++ and no sanitizer: the other side of the backends' comparison.
soft: deps
	$(call preset,soft)

# The POSIX build (no call beyond POSIX.1-2008, termios and terminfo: the way to macOS and the
# BSDs) and its whole suite, here on Linux.
posix: deps
	$(call preset,posix)
	ctest --preset posix -j $(JOBS)

# The cross targets, each built and its tests run under qemu-user: for aarch64 and for 32-bit ARM
# (armhf), both on the software backend, the whole suite; for 32-bit x86 (i386, the x87 backend)
# the arithmetic of both backends, the number text and the scanner, the byte-exact stream runs
# (its test preset's filter). The rest is left out there: under qemu-i386, once a signal handler
# has run, pthread_self names another thread (the last one made), which the signal tests meet.
aarch64 armhf i386: deps
	$(call preset,$@)
	ctest --preset $@ -j $(JOBS)

# The two backends on the same random whole runs: identical output bytes, run for run.
backend-diff: build soft
	build/dev/tests/backend_runs --seed $$(date +%Y%m%d) --count $(BACKEND_RUNS) --jobs $(JOBS) --compare-with build/soft/tests/backend_runs

fuzz-build: deps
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

# The web page. The program: an emscripten build of the same sources, software backend. The
# pinned JavaScript packages: npm ci from web/package-lock.json into the build, once per lock.
# The site: copies of the page's files, the program, the packages' files it loads and the font
# (cut down to code page 437 by the emscripten build), so that nothing is fetched from anywhere
# else when it runs. The tests' accessibility checker (axe-core) stays in the build's packages.
web-deps:
	@tools/deps.sh web

web: web-deps
	$(WEB_ENV) cmake --preset web >/dev/null
	$(WEB_ENV) cmake --build --preset web -j $(WEB_JOBS)
	@mkdir -p $(WEB_BUILD)/npm
	@cmp -s web/package-lock.json $(WEB_BUILD)/npm/package-lock.json && [ -d $(WEB_BUILD)/npm/node_modules ] || { \
	  cp web/package.json web/package-lock.json $(WEB_BUILD)/npm/ && \
	  (cd $(WEB_BUILD)/npm && npm ci --no-audit --no-fund --loglevel=error); }
	@rm -rf $(WEB_SITE) && mkdir -p $(WEB_SITE)
	cp web/index.html web/page.js web/page.css web/worker.js $(WEB_BUILD)/wasm/torvek.js $(WEB_BUILD)/wasm/torvek.wasm \
	   $(WEB_BUILD)/npm/node_modules/@xterm/xterm/lib/xterm.js $(WEB_BUILD)/npm/node_modules/@xterm/xterm/css/xterm.css \
	   $(WEB_BUILD)/wasm/DejaVuSansMono-cp437.woff2 web/manifest.webmanifest web/icon.svg $(WEB_SITE)/
	rsvg-convert -w 192 -h 192 web/icon.svg -o $(WEB_SITE)/icon-192.png
	rsvg-convert -w 512 -h 512 web/icon.svg -o $(WEB_SITE)/icon-512.png
	node web/stamp.js $(WEB_SITE)
	@echo "web: the site is in $(WEB_SITE)"

web-serve: web
	node web/serve.js $(WEB_SITE) $(WEB_PORT)

# The browser tests drive the page in three engines (Debian's Chromium, Firefox ESR, and WebKitGTK's
# MiniBrowser under Xvfb: tools/deps.sh web-check) and compare its screens with those of the
# native binary in a pseudo-terminal (web_pty_screens, from the test build). One file per engine;
# node runs the files side by side where there are cores for it.
web-check: web build
	cmake --build --preset dev -j $(WEB_JOBS) --target web_pty_screens
	TORVEK_WEB_SITE=$(WEB_SITE) TORVEK_PTY_SCREENS=build/dev/tests/web_pty_screens \
	TORVEK_WEB_OUTPUT=$(WEB_BUILD)/test-output NODE_PATH=$(abspath $(WEB_BUILD))/npm/node_modules \
	  node --test --test-reporter=spec tests/web/

# The page's figures, measured on this machine (reported in the README). The floor: the native
# software backend without the sanitizers, built with clang (emscripten's compiler) and g++.
web-bench: web
	cmake --preset web-native-soft >/dev/null && cmake --build --preset web-native-soft -j $(WEB_JOBS)
	cmake --preset web-native-soft-clang >/dev/null && cmake --build --preset web-native-soft-clang -j $(WEB_JOBS)
	TORVEK_WEB_SITE=$(WEB_SITE) TORVEK_NATIVE_SOFT=build/web-native-soft/torvek \
	TORVEK_NATIVE_SOFT_CLANG=build/web-native-soft-clang/torvek \
	NODE_PATH=$(abspath $(WEB_BUILD))/npm/node_modules node tests/web/measure.js

# Windows: torvek.exe alone (what a user of the Windows build needs), then the tests. The whole
# runs of the test suite are the Linux build's test programs starting torvek.exe through Wine,
# so they need the dev build. The two backends' comparison: this machine's x87 build against
# the Windows builds of both backends, run for run.
windows-deps:
	@tools/deps.sh windows

windows: windows-deps
	cmake --preset windows >/dev/null && cmake --build --preset windows-exe -j $(JOBS)
	@echo "windows: build/windows/torvek.exe"

windows-check: build
	$(call preset,windows)
	cmake --preset windows-soft >/dev/null && cmake --build --preset windows-soft -j $(JOBS)
	ctest --preset windows -j $(JOBS)
	build/dev/tests/backend_runs --seed $$(date +%Y%m%d) --count $(WINDOWS_RUNS) --compare-with build/windows/tests/backend_runs-wine
	build/dev/tests/backend_runs --seed $$(date +%Y%m%d) --count $(WINDOWS_RUNS) --compare-with build/windows-soft/tests/backend_runs-wine

# torvek.exe without its debugging information, and the README as a Windows text file (CR LF).
windows-zip: windows
	@rm -rf build/windows/zip && mkdir -p build/windows/zip
	x86_64-w64-mingw32-strip -o build/windows/zip/torvek.exe build/windows/torvek.exe
	sed 's/$$/\r/' README.md > build/windows/zip/README.txt
	cd build/windows/zip && rm -f ../../../$(WINDOWS_ZIP) && cmake -E tar cf ../../../$(WINDOWS_ZIP) --format=zip torvek.exe README.txt
	@echo "windows-zip: $(WINDOWS_ZIP)"

# The summation on 1, 2, 4, 8 and all cores, both backends' optimized builds, in one table.
bench-scaling: deps
	$(call preset,bench)
	$(call preset,bench-soft)
	build/bench/bench/scaling --repeat $(SCALING_ROUNDS) --soft build/bench-soft/bench/scaling


# The packages, torvek_VERSION_ARCH.deb in DEB_DIR: each target's program built (package-ARCH),
# staged with its man page, copyright and changelog, and made by dpkg-deb (tools/deb.sh).
deb: deps
	@for arch in $(DEB_ARCHES); do \
	  { $(call preset,package-$$arch); } >/dev/null && tools/deb.sh build/package-$$arch $$arch $(DEB_DIR) || exit 1; \
	done

# lintian on every package (its default level: no error, no warning), and each installed into a
# scratch root, run, removed, and nothing left (tests/package/deb_install_test.sh).
deb-check: deb
	lintian --fail-on error,warning $(DEBS)
	@$(foreach arch,$(DEB_ARCHES),tests/package/deb_install_test.sh $(DEB_DIR)/torvek_$(VERSION)_$(arch).deb $(VERSION) $(RUN_$(arch)) &&) true

# The release files in RELEASE_DIR: each target's package and torvek-VERSION-linux-ARCH.tar.gz
# (the program, its man page, the README and the copyright file), the Windows build's zip, and
# SHA256SUMS of them all.
release: deb-check windows-zip
	tools/release.sh $(RELEASE_DIR) $(DEB_DIR) $(DEB_ARCHES) -- $(WINDOWS_ZIP)

check: test asan tsan soft-clang posix aarch64 armhf i386 backend-diff fuzz-smoke web-check windows-check deb-check

install: build-deps
	cmake --preset release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build --preset release -j $(JOBS)
	cmake --install build/release

clean:
	rm -rf build
