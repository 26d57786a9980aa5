# make run      install what the build needs when it is missing, build (Release) and start torvek
#               on this terminal
# make check    install what is missing, build, and run every test: the test suite (x87 backend),
#               the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the summation's
#               threads under ThreadSanitizer, the suite on the software backend (clang, sanitized),
#               the suite cross-built for aarch64 and run under qemu, the two backends compared on
#               whole runs, and each fuzz target briefly
# make fuzz     run each fuzz target for longer (FUZZ_SECONDS, default 300)
# make install  install torvek and its man page under PREFIX (default /usr/local)
# make web      build the web page into one folder, $(BUILD)-web/site: the page, its script,
#               torvek.wasm (the software backend), the pinned terminal component and the font
# make web-serve  build the page and serve it on this machine (WEB_PORT, default 8080)
# make web-check  the browser tests: headless Chromium on the page, compared with the terminal
# make web-bench  the page's figures: the banner's time, torvek.wasm's size, a pass in the page
#               against a pass of the native software backend
BUILD        ?= build
JOBS         ?= $(shell nproc)
PREFIX       ?= /usr/local
FUZZ_SECONDS ?= 300
SMOKE_SECONDS ?= 10

BACKEND_RUNS ?= 1000000

WEB_BUILD ?= $(BUILD)-web
WEB_SITE  ?= $(WEB_BUILD)/site
WEB_PORT  ?= 8080
WEB_JOBS  ?= $(shell n=$$(nproc); [ $$n -gt 6 ] && n=6; echo $$n)
# Debian's emscripten runs its tools with the machine's node, which does not look in
# /usr/share/nodejs by itself. Its system libraries come prebuilt in a frozen cache
# (/usr/share/emscripten/cache), read by every user; another cache folder would be empty and,
# frozen, refused.
WEB_ENV   = NODE_PATH=/usr/share/nodejs

.PHONY: run check deps build-deps build test asan tsan soft aarch64 backend-diff fuzz-build fuzz-smoke fuzz install clean \
        web-deps web web-serve web-check web-bench

run: build-deps
	@test -f $(BUILD)-release/CMakeCache.txt || cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DTORVEK_TESTS=OFF -DTORVEK_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-release --target torvek -j $(JOBS) >/dev/null
	@$(BUILD)-release/torvek

deps:
	@tools/deps.sh

build-deps:
	@tools/deps.sh build

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout 600 -j $(JOBS)

asan: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DTORVEK_SANITIZE=ON -DTORVEK_BENCH=OFF
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 600 -j $(JOBS)

# The summation's worker threads under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEK_TSAN=ON -DTORVEK_BENCH=OFF
	cmake --build $(BUILD)-tsan -j $(JOBS) --target parallel_sum_test
	TSAN_OPTIONS=halt_on_error=1 $(BUILD)-tsan/tests/parallel_sum_test

# The software backend on this machine, built with clang and the sanitizers.
soft: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-soft -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEK_ARITHMETIC=soft -DTORVEK_SANITIZE=ON -DTORVEK_BENCH=OFF
	cmake --build $(BUILD)-soft -j $(JOBS)
	cd $(BUILD)-soft && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 600 -j $(JOBS)

# The whole suite cross-built for aarch64 (software backend) and run under qemu-user.
aarch64: deps
	cmake -S . -B $(BUILD)-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEK_BENCH=OFF
	cmake --build $(BUILD)-aarch64 -j $(JOBS)
	cd $(BUILD)-aarch64 && ctest --output-on-failure --timeout 600 -j $(JOBS)

# The two backends on the same random whole runs: identical output bytes, run for run.
backend-diff: build soft
	$(BUILD)/tests/backend_runs --seed $$(date +%Y%m%d) --count $(BACKEND_RUNS) --compare-with $(BUILD)-soft/tests/backend_runs

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEK_FUZZ=ON -DTORVEK_TESTS=OFF -DTORVEK_BENCH=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS)

# Each target runs from its committed seed corpus; new inputs go to a scratch folder, never into
# the repository. A crash fails the run and leaves the reproducer in $(BUILD)-fuzz/findings/.
fuzz-smoke fuzz: fuzz-build
	@seconds=$(if $(filter fuzz,$@),$(FUZZ_SECONDS),$(SMOKE_SECONDS)); \
	mkdir -p $(BUILD)-fuzz/findings; \
	for f in $(BUILD)-fuzz/fuzz/*_fuzz; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); \
	  scratch=$$(mktemp -d); \
	  echo "fuzz: $$name for $$seconds s"; \
	  dict=; [ -f fuzz/$$name.dict ] && dict=-dict=fuzz/$$name.dict; \
	  $$f $$dict -max_total_time=$$seconds -print_final_stats=0 -artifact_prefix=$(BUILD)-fuzz/findings/$$name- \
	      $$scratch fuzz/corpus/$$name >$(BUILD)-fuzz/$$name.log 2>&1 \
	    || { tail -40 $(BUILD)-fuzz/$$name.log; rm -rf $$scratch; exit 1; }; \
	  grep -E '^#[0-9]+.*(DONE|pulse)' $(BUILD)-fuzz/$$name.log | tail -1; \
	  rm -rf $$scratch; \
	done

# The web page. The program: an emscripten build of the same sources, software backend. The
# pinned JavaScript packages: npm ci from web/package-lock.json into the build, once per lock.
# The site: copies of the page's files, the program, the packages' files it loads and the font,
# so that nothing is fetched from anywhere else when it runs.
web-deps:
	@tools/deps.sh web

web: web-deps
	@test -f $(WEB_BUILD)/wasm/CMakeCache.txt || $(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD)/wasm \
	  -DCMAKE_BUILD_TYPE=Release -DTORVEK_ARITHMETIC=soft -DTORVEK_TESTS=OFF -DTORVEK_BENCH=OFF >/dev/null
	$(WEB_ENV) cmake --build $(WEB_BUILD)/wasm -j $(WEB_JOBS)
	@mkdir -p $(WEB_BUILD)/npm
	@cmp -s web/package-lock.json $(WEB_BUILD)/npm/package-lock.json && [ -d $(WEB_BUILD)/npm/node_modules ] || { \
	  cp web/package.json web/package-lock.json $(WEB_BUILD)/npm/ && \
	  (cd $(WEB_BUILD)/npm && npm ci --no-audit --no-fund --loglevel=error); }
	@rm -rf $(WEB_SITE) && mkdir -p $(WEB_SITE)
	cp web/index.html web/page.js web/page.css web/worker.js $(WEB_BUILD)/wasm/torvek.js $(WEB_BUILD)/wasm/torvek.wasm \
	   $(WEB_BUILD)/npm/node_modules/@xterm/xterm/lib/xterm.js $(WEB_BUILD)/npm/node_modules/@xterm/xterm/css/xterm.css \
	   /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf $(WEB_SITE)/
	@echo "web: the site is in $(WEB_SITE)"

web-serve: web
	node web/serve.js $(WEB_SITE) $(WEB_PORT)

# The browser tests drive the page in Debian's Chromium and compare its screens with those of
# the native binary in a pseudo-terminal (web_pty_screens, from the test build).
web-check: web build
	cmake --build $(BUILD) -j $(WEB_JOBS) --target web_pty_screens
	TORVEK_WEB_SITE=$(WEB_SITE) TORVEK_PTY_SCREENS=$(BUILD)/tests/web_pty_screens \
	TORVEK_WEB_OUTPUT=$(WEB_BUILD)/test-output NODE_PATH=$(abspath $(WEB_BUILD))/npm/node_modules \
	  node --test --test-reporter=spec tests/web/

# The page's figures, measured on this machine (reported in the README). The floor: the native
# software backend without the sanitizers, built with clang (emscripten's compiler) and g++.
web-bench: web
	@test -f $(WEB_BUILD)/native-soft/CMakeCache.txt || cmake -S . -B $(WEB_BUILD)/native-soft \
	  -DCMAKE_BUILD_TYPE=Release -DTORVEK_ARITHMETIC=soft -DTORVEK_TESTS=OFF -DTORVEK_BENCH=OFF >/dev/null
	@test -f $(WEB_BUILD)/native-soft-clang/CMakeCache.txt || CC=clang CXX=clang++ cmake -S . -B $(WEB_BUILD)/native-soft-clang \
	  -DCMAKE_BUILD_TYPE=Release -DTORVEK_ARITHMETIC=soft -DTORVEK_TESTS=OFF -DTORVEK_BENCH=OFF >/dev/null
	cmake --build $(WEB_BUILD)/native-soft -j $(WEB_JOBS) --target torvek
	cmake --build $(WEB_BUILD)/native-soft-clang -j $(WEB_JOBS) --target torvek
	TORVEK_WEB_SITE=$(WEB_SITE) TORVEK_NATIVE_SOFT=$(WEB_BUILD)/native-soft/torvek \
	TORVEK_NATIVE_SOFT_CLANG=$(WEB_BUILD)/native-soft-clang/torvek \
	NODE_PATH=$(abspath $(WEB_BUILD))/npm/node_modules node tests/web/measure.js

check: test asan tsan soft aarch64 backend-diff fuzz-smoke web-check

install: build-deps
	cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DTORVEK_TESTS=OFF -DTORVEK_BENCH=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD)-release --target torvek -j $(JOBS)
	cmake --install $(BUILD)-release

clean:
	rm -rf $(BUILD) $(BUILD)-release $(BUILD)-asan $(BUILD)-tsan $(BUILD)-soft $(BUILD)-aarch64 $(BUILD)-fuzz $(WEB_BUILD)
