/*
 * worker_client.js - the page's side of the worker (worker.js), which holds
 * the module: requests by id, their progress and their answers, and the
 * npm package's convert() over it.
 */
'use strict';

const worker = new Worker(
  URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' })),
);
worker.onmessage = (event) => {
  const pending = state.requests.pending;
  const request = pending.get(event.data.id);
  if (!request) return;
  if (!event.data.done) {
    request.onPhase(event.data);
    return;
  }
  pending.delete(event.data.id);
  if (event.data.error) request.reject(new Error(event.data.error));
  else request.resolve(event.data);
};
worker.onerror = (event) => {
  const pending = state.requests.pending;
  for (const request of pending.values())
    request.reject(new Error(event.message || 'worker failed'));
  pending.clear();
};

function ask(message, transfer, onPhase) {
  return new Promise((resolve, reject) => {
    const id = state.requests.next++;
    state.requests.pending.set(id, { resolve, reject, onPhase: onPhase || (() => {}) });
    worker.postMessage({ ...message, id }, transfer || []);
  });
}

/* The npm package's call: resolves to what its convert() gives. */
async function convert(bytes, args) {
  if (bytes instanceof ArrayBuffer) bytes = new Uint8Array(bytes);
  if (!(bytes instanceof Uint8Array))
    throw new TypeError('convert: the HEX input must be a Uint8Array');
  const copy = bytes.slice(); /* the caller keeps its bytes */
  const answer = await ask({ kind: 'convert', hex: copy, args: args || [] }, [copy.buffer]);
  return answer.result;
}
