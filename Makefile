# One-command set-up: `make run` to start the program, `make test` to run every test.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
WERROR ?= $(if $(CI),ON,OFF)

# Every Debian package the project builds, tests or benchmarks with.
DEPS := cmake ninja-build g++ pkg-config git \
        nlohmann-json3-dev libexpected-dev libgtest-dev libbenchmark-dev \
        libgtk-3-dev libwebkit2gtk-4.1-dev libicu-dev libpcre2-dev \
        imagemagick xvfb xauth xdotool python3 \
        dpkg-dev desktop-file-utils appstream xdg-utils

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)
CONFIGURE := cmake -G Ninja -DQUORVANE_WERROR=$(WERROR)

.PHONY: deps build run test bench demo package clean

deps:
	@missing=$$(for p in $(DEPS); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	$(CONFIGURE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build
	./build/release/quorvane

# The test build loads its "production" origin from the end-to-end tests' local server.
E2E_ORIGIN := http://127.0.0.1:47811/

test: deps
	$(CONFIGURE) -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON \
	  -DQUORVANE_PRODUCTION_ORIGIN=$(E2E_ORIGIN)
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure --timeout 300 -j $(JOBS)

# The benchmark build, like the test build, loads its pages from a local server.
BENCH_ORIGIN := http://127.0.0.1:47812/

bench: deps
	$(CONFIGURE) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF \
	  -DQUORVANE_PRODUCTION_ORIGIN=$(BENCH_ORIGIN)
	cmake --build build/bench -j $(JOBS)
	./bench/run build/bench $(BENCH_ORIGIN)

# A development build loads http://localhost:3000/, where dev/demo.sh serves the sample page.
demo: deps
	$(CONFIGURE) -S . -B build/dev -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_BUILD_TESTS=OFF \
	  -DQUORVANE_DEVELOPMENT_BUILD=ON
	cmake --build build/dev -j $(JOBS)
	./dev/demo.sh build/dev/quorvane

# A Debian package that installs the program, its desktop entry (which claims quorvane: links),
# icons and metadata: build/package/quorvane_<version>_<arch>.deb.
package: deps
	$(CONFIGURE) -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF \
	  -DQUORVANE_BUILD_BENCH=OFF
	cmake --build build/package -j $(JOBS) --target package

clean:
	rm -rf build
