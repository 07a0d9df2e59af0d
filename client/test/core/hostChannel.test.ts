// @vitest-environment node
// The script the desktop program injects at document start so the page can reach it: the same
// post/ask on WebKit's script message handlers and on WebView2's web messages.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const source = readFileSync(resolve(__dirname, '../../../host/src/app/channel.js'), 'utf8');

interface Channel {
  post(name: string, text: unknown): void;
  ask(name: string, text: unknown): Promise<unknown>;
}
type FakeWindow = Record<string, unknown> & { __vexmoorChannel?: Channel };

function inject(win: FakeWindow): Channel {
  new Function('window', source)(win);
  if (!win.__vexmoorChannel) throw new Error('no channel defined');
  return win.__vexmoorChannel;
}

/** WebKit: one handler per channel; a handler registered with replies returns a promise. */
function webkitWindow() {
  const sent: Array<[string, unknown]> = [];
  const handler = (name: string, answer?: unknown) => ({
    postMessage(text: unknown) {
      sent.push([name, text]);
      return answer === undefined ? undefined : Promise.resolve(answer);
    },
  });
  const win: FakeWindow = {
    webkit: { messageHandlers: { vexmoorAlert: handler('vexmoorAlert'), vexmoorConfirm: handler('vexmoorConfirm', true) } },
  };
  return { win, sent };
}

/** WebView2: one message stream each way. */
function webviewWindow() {
  const sent: string[] = [];
  const listeners: Array<(event: { data: unknown }) => void> = [];
  const win: FakeWindow = {
    chrome: {
      webview: {
        postMessage(message: unknown) {
          if (typeof message !== 'string') throw new Error('the program reads strings only');
          sent.push(message);
        },
        addEventListener(type: string, listener: (event: { data: unknown }) => void) {
          if (type === 'message') listeners.push(listener);
        },
      },
    },
  };
  const reply = (data: unknown) => listeners.forEach((l) => l({ data }));
  return { win, sent, reply };
}

describe('the page channel on WebKit', () => {
  it('posts to the named handler and hands back its answer', async () => {
    const { win, sent } = webkitWindow();
    const channel = inject(win);
    channel.post('vexmoorAlert', 42);
    await expect(channel.ask('vexmoorConfirm', 'Sûr ?')).resolves.toBe(true);
    expect(sent).toEqual([
      ['vexmoorAlert', '42'],
      ['vexmoorConfirm', 'Sûr ?'],
    ]);
    await expect(channel.ask('vexmoorNothing', 'x')).rejects.toThrow('no channel vexmoorNothing');
    expect(() => channel.post('vexmoorNothing', 'x')).not.toThrow();
  });
});

describe('the page channel on WebView2', () => {
  it('sends one JSON text per message and resolves each question with its own answer', async () => {
    const { win, sent, reply } = webviewWindow();
    const channel = inject(win);
    channel.post('vexmoorAlert', 'Bonjour\nà tous');
    const first = channel.ask('vexmoorConfirm', 'un');
    const second = channel.ask('vexmoorConfirm', 'deux');
    expect(sent.map((m) => JSON.parse(m))).toEqual([
      { channel: 'vexmoorAlert', id: 0, text: 'Bonjour\nà tous' },
      { channel: 'vexmoorConfirm', id: 1, text: 'un' },
      { channel: 'vexmoorConfirm', id: 2, text: 'deux' },
    ]);
    // Answers may come in any order; other messages and unknown ids change nothing.
    reply('a text from elsewhere');
    reply({ vexmoorReply: 99, value: true });
    reply({ vexmoorReply: 2, value: false });
    reply({ vexmoorReply: 1, value: true });
    reply({ vexmoorReply: 1, value: false });
    await expect(first).resolves.toBe(true);
    await expect(second).resolves.toBe(false);
  });
});

describe('the page channel', () => {
  it('is defined once, cannot be replaced, and is inert without a program', async () => {
    const { win, sent } = webkitWindow();
    const channel = inject(win);
    inject(win);
    expect(win.__vexmoorChannel).toBe(channel);
    expect(() => {
      'use strict';
      (win as Record<string, unknown>).__vexmoorChannel = { post() {}, ask: async () => true };
    }).toThrow();
    expect(Object.isFrozen(channel)).toBe(true);
    expect(sent).toEqual([]);

    const bare = inject({});
    expect(() => bare.post('vexmoorAlert', 'x')).not.toThrow();
    await expect(bare.ask('vexmoorConfirm', 'x')).rejects.toThrow('no channel');
  });
});
