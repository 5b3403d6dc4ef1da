// The frame of the page scripts: their globals, and how far the events script's set-up gets in
// pages without the page API, without a body, or without local storage.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browser, newContext, openPage, server, useBrowserAndServer } from './harness.js';

useBrowserAndServer();

test("the events script's globals and wrappers", async () => {
  const { page } = await openPage(browser, `${server.origin}/page.html`);
  const globals = await page.evaluate(() => ({
    functions: [
      setZoom,
      zoomCommon,
      zoomIn,
      zoomOut,
      handleShortcut,
      isDownloadLink,
      externalDownLoadLink,
      setDefaultZoom,
      getFilenameFromUrl,
    ].map((f) => typeof f),
    shortcutKeys: [...shortcuts.keys()],
    shortcutsOnWindow: 'shortcuts' in window,
    caches: window.blobToUrlCaches instanceof Map,
    ownCreateElement: Object.hasOwn(document, 'createElement'),
    otherDocument:
      document.implementation.createHTMLDocument().createElement === Document.prototype.createElement,
  }));
  assert.deepEqual(globals, {
    functions: Array(9).fill('function'),
    shortcutKeys: ['[', ']', '-', '=', '+', '0', 'r', 'ArrowUp', 'ArrowDown'],
    shortcutsOnWindow: false,
    caches: true,
    ownCreateElement: true,
    otherDocument: true,
  });
});

test('isDownloadLink and getFilenameFromUrl', async () => {
  const { page } = await openPage(browser, `${server.origin}/page.html`);
  const links = [
    ['https://h/a.7ZIP', true],
    ['https://h/a.gzip', true],
    ['https://h/a.m3u8', true],
    ['https://h/a.pdf?x=1', false],
    ['https://h/a.pdfx', false],
    ['https://h/apdf', false],
    ['https://h/#.yaml', true],
  ];
  for (const [url, expected] of links) {
    assert.equal(await page.evaluate((address) => isDownloadLink(address), url), expected, url);
  }
  const names = [
    ['https://h/a/b.txt?q=c.pdf#d/e', 'b.txt'],
    ['https://h/dir/', ''],
    ['https://h', ''],
    ['https://h/a%20b.pdf', 'a%20b.pdf'],
    ['blob:https://h/4f1c-22aa', '4f1c-22aa'],
  ];
  for (const [url, expected] of names) {
    assert.equal(await page.evaluate((address) => getFilenameFromUrl(address), url), expected, url);
  }
  assert.equal(
    await page.evaluate(() => {
      try {
        return getFilenameFromUrl('relative/name.txt');
      } catch (error) {
        return error.name;
      }
    }),
    'TypeError',
  );
});

// What the set-up listener left behind: its later steps are missing once one step fails.
const setupTraces = (page) =>
  page.evaluate(() => {
    const keyup = new KeyboardEvent('keyup', { key: '=', ctrlKey: true, cancelable: true });
    document.dispatchEvent(keyup);
    return {
      declarations: typeof setZoom === 'function' && typeof shortcuts === 'object',
      toast: typeof welkToast,
      styles: document.head.querySelectorAll('style').length,
      dragElement: document.getElementById('welk-top-dom') !== null,
      shortcuts: keyup.defaultPrevented,
      blobCaches: 'blobToUrlCaches' in window,
      createElementWrapped: Object.hasOwn(document, 'createElement'),
      zoom: document.documentElement.style.zoom,
    };
  });

// A set-up that stopped at its first or second step: toasts and styles come from the other scripts.
const abandonedSetup = {
  declarations: true,
  toast: 'function',
  styles: 1,
  dragElement: false,
  shortcuts: false,
  blobCaches: false,
  createElementWrapped: false,
  zoom: '',
};

test('without the page API nothing of the set-up is installed; toasts and styles still are', async () => {
  const { context, newPage } = await newContext(browser, { pageApi: false });
  const page = await newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.name));
  await page.goto(`${server.origin}/page.html`);
  await page.evaluate(() => localStorage.setItem('htmlZoom', '150%'));
  await page.reload();
  assert.deepEqual(await setupTraces(page), abandonedSetup);
  assert.ok(errors.includes('TypeError'));
  await context.close();
});

test('without a body the set-up ends at the drag element', async () => {
  const { page } = await openPage(browser, `${server.origin}/no-body.html`);
  assert.deepEqual(await setupTraces(page), abandonedSetup);
});

test('a zoom that cannot be read is logged and the rest of the set-up goes on', async () => {
  const { newPage } = await newContext(browser);
  const page = await newPage();
  const logged = [];
  page.on('console', (message) => logged.push(message.text()));
  await page.goto(`${server.origin}/storage-refused.html`);
  assert.ok(
    logged.some((text) => text.includes('SecurityError')),
    logged.join('\n'),
  );
  const guarded = await page.evaluate(() => {
    let reached = false;
    document.body.addEventListener('keydown', () => {
      reached = true;
    });
    document.body.dispatchEvent(new KeyboardEvent('keydown', { keyCode: 229, bubbles: true }));
    return !reached;
  });
  assert.equal(guarded, true);
});
