// A worker of one of the program's threads (the build with threads), made by the page.
//
// Emscripten makes the workers of its threads itself, and sends each the compiled program and
// the program's shared memory from the program's worker. Firefox ESR, made to do that for
// several workers at once on a busy machine, now and then never delivered one of those messages
// (or never returned from the `new Worker` of the next): the page then waited for a thread's
// worker for good. From the page's own thread it delivers them as any. So the page makes these
// workers and sends each the program and the memory itself, and the program's worker speaks to
// each through a message channel, as emscripten speaks to a worker of its own, leaving the
// program and the memory out of its messages (web/worker.js). Emscripten's script of a thread's
// worker (torvek-threads.worker.js) runs here unchanged, its messages those of the channel.
//
// Message from the page:  {port, script, module, memory}   the channel's end to the program's
//                         worker, the thread worker's script (a Blob), the compiled program and
//                         its memory (shared)
'use strict';

self.onmessage = (event) => {
  const {port, script, module, memory} = event.data;
  self.onmessage = null;
  self.postMessage = (message, transfer) => port.postMessage(message, transfer);
  importScripts(URL.createObjectURL(script));  // sets self.onmessage
  // Emscripten's first message loads the program: with the program and the memory given here.
  port.onmessage = (message) => {
    const data = message.data.cmd === 'load' ? {...message.data, wasmModule: module, wasmMemory: memory} : message.data;
    self.onmessage({data});
  };
};
