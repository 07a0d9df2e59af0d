// The page's one way to the program, whichever web view carries it: post(name, text) sends a
// text to one of the program's channels, ask(name, text) also waits for the program's answer
// (a promise). WebKit gives each channel a script message handler, whose postMessage returns
// the answer itself; WebView2 has one web message stream each way, on which a message is
// {"channel", "id", "text"} (id 0 when no answer is awaited) and an answer is
// {"vexmoorReply": id, "value": answer}. Runs first at document start, in every frame.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__vexmoorChannel')) return;
  const webkit = window.webkit && window.webkit.messageHandlers;
  const webview = window.chrome && window.chrome.webview;
  const missing = (name) => Promise.reject(new Error('the program has no channel ' + name));
  let channel;
  if (webkit) {
    channel = {
      post(name, text) {
        const handler = webkit[name];
        if (handler) handler.postMessage(String(text));
      },
      ask(name, text) {
        const handler = webkit[name];
        return handler ? Promise.resolve(handler.postMessage(String(text))) : missing(name);
      },
    };
  } else if (webview && typeof webview.postMessage === 'function') {
    const pending = new Map();
    let next = 1;
    webview.addEventListener('message', (event) => {
      const data = event && event.data;
      if (!data || typeof data.vexmoorReply !== 'number') return;
      const resolve = pending.get(data.vexmoorReply);
      if (!resolve) return;
      pending.delete(data.vexmoorReply);
      resolve(data.value);
    });
    const send = (name, id, text) => webview.postMessage(JSON.stringify({ channel: name, id, text: String(text) }));
    channel = {
      post(name, text) {
        send(name, 0, text);
      },
      ask(name, text) {
        const id = next++;
        return new Promise((resolve) => {
          pending.set(id, resolve);
          send(name, id, text);
        });
      },
    };
  } else {
    channel = { post() {}, ask: missing };
  }
  Object.defineProperty(window, '__vexmoorChannel', {
    value: Object.freeze(channel),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
