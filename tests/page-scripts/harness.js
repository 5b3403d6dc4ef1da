// Runs the page scripts in headless Chromium the way the program injects them, against fixture
// pages served on 127.0.0.1, with a stub of the shell's page API that records every call.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const scriptsDir = path.join(here, '..', '..', 'page-scripts');
const fixturesDir = path.join(here, 'fixtures');

// A reserved name that the events script never captures on; the browser maps it to 127.0.0.1.
export const excludedHost = 'capture-excluded.example';

export const windowsUserAgent =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Safari/537.36';
export const macUserAgent =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Safari/605.1.15';

// The compiled-in window entry, as the page receives it.
export const defaultConfig = {
  url: 'https://www.example.com/web/#/',
  hide_title_bar: false,
  fullscreen: false,
  width: 1200.0,
  height: 780.0,
  resizable: true,
  url_type: 'web',
  always_on_top: false,
  dark_mode: false,
  disabled_web_shortcuts: false,
  activation_shortcut: '',
};

const pageScripts = ['toast.js', 'events.js', 'style.js'].map((name) =>
  fs.readFileSync(path.join(scriptsDir, name), 'utf8'),
);

// Records into window.__stubCalls; the shape is the shell's: frozen, promises, open(address). The
// host's page-file road is a fetch of tolvex-page-file:// addresses: the stub answers it as the host
// does and records each handover in window.__pageFiles ({ name, address, pieces: [{ offset,
// bytes }], end: 'end' | 'abort', size }); window.__failPieces makes every piece fail, and
// window.__refuseDataFetch refuses fetches of data addresses, as the engine does past 64 MiB.
const stubPageApi = `
  (() => {
    const pageFiles = [];
    window.__pageFiles = pageFiles;
    const fetch = window.fetch;
    window.fetch = async (address, init) => {
      if (window.__refuseDataFetch && typeof address === 'string' && address.startsWith('data:')) {
        return Promise.reject(new TypeError('Load failed'));
      }
      if (typeof address !== 'string' || !address.startsWith('tolvex-page-file://localhost/')) {
        return fetch(address, init);
      }
      const url = new URL(address);
      const query = url.searchParams;
      const answer = (status, text) => new Response(text, { status });
      if (url.pathname === '/begin') {
        pageFiles.push({ name: query.get('name'), address: init.body, pieces: [], end: null });
        return answer(200, String(pageFiles.length - 1));
      }
      const handover = pageFiles[Number(query.get('session'))];
      if (url.pathname === '/piece') {
        if (window.__failPieces) {
          return answer(500, 'No space left on device (os error 28)');
        }
        const bytes = Array.from(new Uint8Array(init.body));
        handover.pieces.push({ offset: Number(query.get('offset')), bytes });
        return answer(200, 'written');
      }
      handover.end = url.pathname.slice(1);
      handover.size = query.has('size') ? Number(query.get('size')) : null;
      return answer(200, 'saved');
    };
    const calls = [];
    const record = (kind, detail) => calls.push({ kind, ...JSON.parse(JSON.stringify(detail)) });
    let fullscreen = false;
    window.__stubCalls = calls;
    window.__TOLVEX__ = Object.freeze({
      invoke(command, args) { record('invoke', { command, args }); return Promise.resolve(null); },
      currentWindow: Object.freeze({
        startDragging() { record('startDragging', {}); return Promise.resolve(null); },
        isFullscreen() { record('isFullscreen', {}); return Promise.resolve(fullscreen); },
        setFullscreen(flag) { record('setFullscreen', { flag }); fullscreen = flag; return Promise.resolve(null); },
      }),
      open(address) { record('open', { address }); return Promise.resolve(null); },
    });
  })();
`;

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
};

// Serves the fixtures folder on an ephemeral port of 127.0.0.1; a `csp` query parameter is sent
// back as the page's Content-Security-Policy header.
export async function startServer() {
  const server = http.createServer((request, response) => {
    const { pathname, searchParams } = new URL(request.url, 'http://127.0.0.1');
    const file = path.join(fixturesDir, path.normalize(pathname));
    if (!file.startsWith(fixturesDir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'content-type': contentTypes[path.extname(file)] ?? 'application/octet-stream',
      ...(searchParams.has('csp') ? { 'content-security-policy': searchParams.get('csp') } : {}),
    });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Debian's Chromium with its own fresh profile; every host name but the excluded one fails to
// resolve, so no page can reach beyond 127.0.0.1.
export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
      `--host-resolver-rules=MAP ${excludedHost} 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1`,
    ],
  });
}

// A new context (its own storage) and a way to open pages in it. Every page gets, at document start
// and in the program's order: the config script (none when config is null), the stub page API
// (unless pageApi is false), toast, events and style. They go through the DevTools protocol rather
// than page.addInitScript, which wraps each script in a function: as injected by the program, the
// scripts are classic scripts whose top-level declarations are page globals.
export async function newContext(browser, options = {}) {
  const { config = defaultConfig, pageApi = true, platform, userAgent = windowsUserAgent } = options;
  const context = await browser.newContext({ userAgent });
  openContexts.add(context);
  context.on('close', () => openContexts.delete(context));
  // A missing call or element fails the test after this ceiling instead of leaving it waiting.
  context.setDefaultTimeout(60_000);
  const scripts = [
    platform === undefined
      ? ''
      : `Object.defineProperty(Navigator.prototype, 'platform', { get: () => ${JSON.stringify(platform)} });`,
    config === null ? '' : `window.welkConfig = ${JSON.stringify(config)}`,
    pageApi ? stubPageApi : '',
    ...pageScripts,
  ].filter(Boolean);
  const newPage = async () => {
    const page = await context.newPage();
    const session = await context.newCDPSession(page);
    await session.send('Page.enable');
    for (const source of scripts) {
      await session.send('Page.addScriptToEvaluateOnNewDocument', { source });
    }
    return page;
  };
  return { context, newPage };
}

// Opens a fixture page in a new context; goto returns after the load event, so set-up has run.
export async function openPage(browser, url, options = {}) {
  const { context, newPage } = await newContext(browser, options);
  const page = await newPage();
  await page.goto(url);
  return { context, newPage, page };
}

// The browser and the fixture server of the test file that calls useBrowserAndServer (node runs each
// file in its own process): started before its first test, closed after its last. The contexts a
// test opened are closed when it ends, so that their pages do not go on costing the later tests.
export let browser;
export let server;
const openContexts = new Set();
export function useBrowserAndServer() {
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  afterEach(() => Promise.all([...openContexts].map((context) => context.close())));
  after(async () => {
    await browser.close();
    await server.close();
  });
}

export const stubCalls = (page) => page.evaluate(() => window.__stubCalls);

// Waits until the stub has recorded `count` ended handovers and returns them with their pieces
// joined: { name, address, bytes, end, size, offsets }.
export async function waitForPageFiles(page, count) {
  await page.waitForFunction((n) => window.__pageFiles.filter((h) => h.end).length >= n, count);
  return page.evaluate(() =>
    window.__pageFiles.map(({ name, address, pieces, end, size }) => ({
      name,
      address,
      bytes: pieces.flatMap((piece) => piece.bytes),
      offsets: pieces.map((piece) => piece.offset),
      end,
      size,
    })),
  );
}

// Waits until the stub has recorded at least count calls and returns them.
export async function waitForStubCalls(page, count) {
  await page.waitForFunction((n) => window.__stubCalls.length >= n, count);
  return stubCalls(page);
}
