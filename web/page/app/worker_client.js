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

/* The npm package's call: resolves to what its convert() gives, for the
   bytes or an array of inputs { name, hex } to merge. The caller keeps
   its bytes: the worker gets copies. */
async function convert(hex, args) {
  const bytes = (b) => {
    if (b instanceof ArrayBuffer) return new Uint8Array(b).slice();
    if (!(b instanceof Uint8Array))
      throw new TypeError('convert: the HEX input must be a Uint8Array');
    return b.slice();
  };
  const copy = Array.isArray(hex)
    ? hex.map((input) => ({ name: input && input.name, hex: bytes(input && input.hex) }))
    : bytes(hex);
  const transfer = Array.isArray(copy) ? copy.map((input) => input.hex.buffer) : [copy.buffer];
  const answer = await ask({ kind: 'convert', hex: copy, args: args || [] }, transfer);
  return answer.result;
}
