// The program's side of the page: runs torvek.wasm in this worker and is the object
// `torvekPage` that the program's page bridge calls (src/platform/web/page.cpp).
//
// Messages from the page:  {type: 'start', module}   the program, compiled (WebAssembly.Module):
//                                                   runs it
//                          {type: 'input', bytes: Uint8Array, t: time typed}
// Messages to the page:    {type: 'output', bytes}   bytes for the terminal, in order
//                          {type: 'waiting', handled} the program waits for a key, with no bound,
//                                                     having taken or dropped `handled` typed bytes
//                          {type: 'reading', what}    what the program reads keys for from now
//                                                     on: 'nothing', 'answer' or 'key' (page.hpp)
//                          {type: 'ended', status}    the run is over
// Times are on the clock both sides share (performance.timeOrigin + performance.now()).
'use strict';

const now = () => performance.timeOrigin + performance.now();
const queue = [];        // typed bytes not yet taken: Uint8Array chunks
let discardBefore = -Infinity;  // bytes typed before this are dropped, also those still coming
let handled = 0;         // typed bytes taken or dropped so far
let wake = null;         // settles the promise of a wait in progress
let waitingUnbounded = false;  // that wait has no bound: the page has been told the program waits

self.torvekPage = {
  write(bytes) {
    self.postMessage({type: 'output', bytes}, [bytes.buffer]);
  },
  takeInput(into) {
    let n = 0;
    while (queue.length && n < into.length) {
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
    if (queue.length) return Promise.resolve(true);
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
    self.postMessage({type: 'ended', status});
  },
  reads(what) {
    self.postMessage({type: 'reading', what: ['nothing', 'answer', 'key'][what]});
  },
};

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start') {
    start(message.module);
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
  if (wake) wake();
};

// The page compiled the program once; this run is a new instance of it, so torvek.wasm is not
// fetched again.
function start(module) {
  self.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
  };
  importScripts('torvek.js');
}
