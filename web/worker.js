// The program's side of the page: runs the program in this worker and is the object
// `torvekPage` that the program's page bridge calls (src/platform/web/page.cpp).
//
// Messages from the page:  {type: 'start', module, scripts, threads}
//                                                   the program, compiled (WebAssembly.Module),
//                                                   and its scripts (Blobs): runs it on `threads`
//                                                   threads (torvek-threads.js and the script of
//                                                   its threads' workers), or on this one
//                                                   (torvek.js)
//                          {type: 'input', bytes: Uint8Array, t: time typed}
// Messages to the page:    {type: 'output', bytes}   bytes for the terminal, in order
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
let threadWorkers = [];  // the workers of the program's threads: typed bytes wait until all have loaded
let threadsStarted = 0;  // threads started in them
const typed = () => queue.length > 0 && threadWorkers.every((worker) => worker.loaded);  // bytes the program may take

self.torvekPage = {
  // The threads the program may use, this worker's among them (page.hpp, Threads): the build
  // with threads makes a worker for each of the others before it starts (cmake/web.cmake).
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
// again. The build with threads hands the compiled program and its memory on to its threads'
// workers, made from the page's copy of their script (locateFile), which load the program's
// script from the same copy (mainScriptUrlOrBlob; not this worker's script, its default).
function start({module, scripts: [program, threadWorker], threads}) {
  self.torvekPage.threads = threads;
  const threadWorkerUrl = threadWorker ? URL.createObjectURL(threadWorker) : null;
  self.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    mainScriptUrlOrBlob: program,
    locateFile: (name, directory) => (name.endsWith('.worker.js') && threadWorkerUrl ? threadWorkerUrl : directory + name),
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
  };
  importScripts(URL.createObjectURL(program));
  if (threads > 1) awaitThreads(self.Module.PThread.unusedWorkers);
}

// The build with threads makes its threads' workers as it starts and loads the program into them
// while it runs (PTHREAD_POOL_DELAY_LOAD, cmake/web.cmake), so that the banner does not wait for
// them. A thread can start only in a worker that has loaded: the one that makes the sum could not
// wait for one to load, as it does not go back to its event loop until its threads are joined.
// So typed bytes reach the program only once emscripten has marked every worker loaded (on its
// 'loaded' message): no sum can begin before. That is a few tens of milliseconds after the
// start, before a person's first key as a rule; keys typed sooner are taken a moment later. The
// program is woken for them in a task of its own after the message, not at once: emscripten
// marks the worker in its own handler of the message, which runs after this one, and the
// program resumed in between (a promise settled here resumes it before that handler) would start
// its threads in a worker it takes for one still loading, where no thread begins before its
// thread goes back to its event loop, which it would not.
// The threads started are counted as emscripten starts each (its 'run' message to a worker), for
// the page to tell.
function awaitThreads(workers) {
  threadWorkers = workers.slice();
  for (const worker of threadWorkers) {
    const post = worker.postMessage.bind(worker);
    worker.postMessage = (message, transfer) => {
      if (message && message.cmd === 'run') threadsStarted += 1;
      post(message, transfer);
    };
    worker.addEventListener('message', (event) => {
      if (event.data.cmd === 'loaded') setTimeout(() => { if (wake && typed()) wake(); });
    });
  }
}
