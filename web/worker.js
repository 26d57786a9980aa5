// The program's side of the page: runs the program in this worker and is the object
// `torvekPage` that the program's page bridge calls (src/platform/web/page.cpp).
//
// Messages from the page:  {type: 'start', module, script, ports, threads}
//                                                   the program, compiled (WebAssembly.Module),
//                                                   and its script (a Blob): runs it on `threads`
//                                                   threads (torvek-threads.js), the others' in
//                                                   the workers the page made for them, one at
//                                                   the other end of each port (thread.js), or
//                                                   on this one (torvek.js)
//                          {type: 'input', bytes: Uint8Array, t: time typed}
// Messages to the page:    {type: 'memory', memory}  the program's memory, for its threads'
//                                                     workers (the build with threads)
//                          {type: 'output', bytes}   bytes for the terminal, in order
//                          {type: 'waiting', handled} the program waits for a key, with no bound,
//                                                     having taken or dropped `handled` typed bytes
//                          {type: 'reading', what}    what the program reads keys for from now
//                                                     on: 'nothing', 'answer' or 'key' (page.hpp)
//                          {type: 'ended', status, threadsStarted}
//                                                     the run is over, having started so many
//                                                     threads (the summation's workers)
// Times are on the clock both sides share (performance.timeOrigin + performance.now()).
'use strict';

const now = () => performance.timeOrigin + performance.now();
const queue = [];        // typed bytes not yet taken: Uint8Array chunks
let discardBefore = -Infinity;  // bytes typed before this are dropped, also those still coming
let handled = 0;         // typed bytes taken or dropped so far
let wake = null;         // settles the promise of a wait in progress
let waitingUnbounded = false;  // that wait has no bound: the page has been told the program waits
let threadsLoading = 0;  // the workers of the program's threads still loading: typed bytes wait
let threadsStarted = 0;  // threads started in them
const typed = () => queue.length > 0 && threadsLoading === 0;  // bytes the program may take

self.torvekPage = {
  // The threads the program may use, this worker's among them (page.hpp, Threads): in the
  // build with threads the page makes a worker for each of the others (thread.js).
  threads: 1,
  write(bytes) {
    self.postMessage({type: 'output', bytes}, [bytes.buffer]);
  },
  takeInput(into) {
    let n = 0;
    while (typed() && n < into.length) {
      const chunk = queue[0];
      const part = Math.min(chunk.length, into.length - n);
      into.set(chunk.subarray(0, part), n);
      n += part;
      if (part === chunk.length) queue.shift(); else queue[0] = chunk.subarray(part);
    }
    handled += n;
    return n;
  },
  waitInput(timeoutMs) {
    if (typed()) return Promise.resolve(true);
    waitingUnbounded = timeoutMs < 0;
    if (waitingUnbounded) self.postMessage({type: 'waiting', handled});
    return new Promise((resolve) => {
      const timer = timeoutMs >= 0 ? setTimeout(() => { wake = null; resolve(false); }, timeoutMs) : 0;
      wake = () => { clearTimeout(timer); wake = null; waitingUnbounded = false; resolve(true); };
    });
  },
  discardInput() {
    for (const chunk of queue) handled += chunk.length;
    queue.length = 0;
    discardBefore = now();
  },
  runEnded(status) {
    self.postMessage({type: 'ended', status, threadsStarted});
  },
  reads(what) {
    self.postMessage({type: 'reading', what: ['nothing', 'answer', 'key'][what]});
  },
};

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start') {
    start(message);
    return;
  }
  if (message.type !== 'input') return;
  if (message.t < discardBefore) {
    // Typed before the discard, arrived after it: dropped. The program still waits.
    handled += message.bytes.length;
    if (waitingUnbounded) self.postMessage({type: 'waiting', handled});
    return;
  }
  queue.push(message.bytes);
  if (wake && typed()) wake();
};

// The page fetched the program once; this run is a new instance of it, so nothing is fetched
// again. In the build with threads the program's memory goes to the page, which gives it to the
// threads' workers with the compiled program, and emscripten's messages give them its script
// (mainScriptUrlOrBlob; not this worker's script, its default).
function start({module, script, ports, threads}) {
  self.torvekPage.threads = threads;
  threadsLoading = ports.length;
  self.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    mainScriptUrlOrBlob: script,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => {
        receive(instance, module);  // main() runs, up to its first wait for a key
        for (const port of ports) loadThreadWorker(self.Module.PThread, port);
      });
      return {};
    },
  };
  importScripts(URL.createObjectURL(script));
  if (ports.length) self.postMessage({type: 'memory', memory: self.Module.wasmMemory});
}

// Each of the threads' workers (the page's, at the end of `port`) joins emscripten's workers as
// one it had made itself, and emscripten loads the program into it, the program and the memory
// left out of its messages (the page gives them: thread.js says why); they load side by side
// while the banner shows. A thread can start only in a worker that has loaded: the one that
// makes the sum could not wait for one to load, as it does not go back to its event loop until
// its threads are joined, and more threads than workers it does not start
// (PTHREAD_POOL_SIZE_STRICT, cmake/web.cmake). So typed bytes reach the program only once every
// worker has loaded: no sum can begin before. That is a few tens of milliseconds after the
// start, before a person's first key as a rule; keys typed sooner are taken a moment later, once
// emscripten has marked the last worker loaded. Emscripten's 'run' message to a worker starts a
// thread, counted for the page to tell.
function loadThreadWorker(threads, port) {
  const worker = {
    postMessage(message, transfer) {
      if (message.cmd === 'run') threadsStarted += 1;
      if (message.cmd === 'load') {
        message = {...message};
        delete message.wasmModule;
        delete message.wasmMemory;
      }
      port.postMessage(message, transfer);
    },
    set onmessage(handler) { port.onmessage = handler; },
    terminate() { port.close(); },  // the page ends the worker with the run
  };
  threads.unusedWorkers.push(worker);
  threads.loadWasmModuleToWorker(worker, () => {
    threadsLoading -= 1;
    if (wake && typed()) wake();
  });
}
