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
// Messages from the page:  {port, script, module}   the channel's end to the program's worker,
//                                                   the thread worker's script (a Blob), the
//                                                   compiled program
//                          {memory}                 the program's memory (shared), once the
//                                                   program's worker has made it
'use strict';

const given = {};
self.onmessage = (event) => {
  Object.assign(given, event.data);
  if (!given.port || !given.memory) return;
  const {port, script, module, memory} = given;
  self.onmessage = null;
  self.postMessage = (message, transfer) => port.postMessage(message, transfer);
  importScripts(URL.createObjectURL(script));  // sets self.onmessage
  // Emscripten's first message loads the program: with the program and the memory given here.
  port.onmessage = (message) => {
    const data = message.data.cmd === 'load' ? {...message.data, wasmModule: module, wasmMemory: memory} : message.data;
    self.onmessage({data});
  };
};
