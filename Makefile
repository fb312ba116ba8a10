# Conveniences for developers; ./run.sh and ./test.sh do all set-up themselves.
SHELL := /bin/bash
PORT ?= 5173

.PHONY: build web bench test

build:
	bash scripts/build.sh

# Serves dist-web/ (the plain-browser build on demo data) on a loopback port.
web: build
	source scripts/env.sh && node scripts/serve-web.mjs $(PORT)

# Benchmarks: host (Google Benchmark; the index benchmark compares with plocate), the state
# store on a large generated state, the file mirror's scan merge (changed vs unchanged scan), the bridge round trip, the
# Graph client and the outbound queue against the loopback Microsoft 365 stand-in, and the name
# search through the bridge against plocate in the real web view; start, rest and memory against a
# bare WebKitGTK window; the large demo set against the standard set, interleaved, in the desktop
# window and in the browser harness.
bench: build
	command -v plocate >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends plocate
	ninja -C build bare_webview_peer $$(ninja -C build -t targets all | grep -o '^[a-z_]*_bench' | sort -u)
	for b in build/bench/*_bench; do [ -x "$$b" ] && "$$b"; done
	source scripts/env.sh && node interface/state/core/bench/run.mjs
	source scripts/env.sh && node interface/files/bench/run.mjs
	source scripts/env.sh && node --expose-gc interface/sync/bench/run.mjs
	source scripts/env.sh && node interface/sync/bench/plan.mjs
	source scripts/env.sh && node --expose-gc interface/sync/bench/run-map.mjs
	source scripts/env.sh && node --expose-gc interface/sync/bench/run-file-upload.mjs
	source scripts/env.sh && node --expose-gc interface/sync/bench/run-mail-upload.mjs
	source scripts/env.sh && node interface/sync/bench/run-tasks.mjs
	source scripts/env.sh && node interface/sync/bench/run-idle-round.mjs
	source scripts/env.sh && npm run build:web && node interface/files/view/bench/scroll.bench.mjs
	source scripts/env.sh && node interface/files/preview/bench/drawing.bench.mjs
	e2e/desktop/run.sh e2e/desktop/bridge.bench.mjs
	e2e/desktop/run.sh e2e/desktop/graph.bench.mjs
	e2e/desktop/run.sh e2e/desktop/search.bench.mjs
	e2e/desktop/run.sh e2e/desktop/pointcloud.bench.mjs
	e2e/desktop/run.sh e2e/desktop/coldstart.bench.mjs
	e2e/desktop/run.sh e2e/desktop/rest.bench.mjs
	e2e/desktop/run.sh e2e/desktop/memory.bench.mjs
	e2e/desktop/run.sh e2e/desktop/keyring_start.bench.mjs
	e2e/desktop/run.sh e2e/desktop/catalog_api.bench.mjs
	e2e/desktop/run.sh e2e/desktop/gross.bench.mjs
	source scripts/env.sh && node interface/e2e/load/gross.load.mjs
	source scripts/env.sh && node interface/api/bench/run.mjs
	source scripts/env.sh && node interface/state/domain/mail/bench/run.mjs

test:
	./test.sh
