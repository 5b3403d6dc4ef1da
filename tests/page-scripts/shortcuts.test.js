// Keyboard shortcuts on key release and the page zoom kept per origin in local storage.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  browser,
  defaultConfig,
  macUserAgent,
  newContext,
  openPage,
  server,
  startServer,
  useBrowserAndServer,
  windowsUserAgent,
} from './harness.js';

useBrowserAndServer();
// A second origin, for the zoom kept per origin.
let otherServer;
before(async () => {
  otherServer = await startServer();
});
after(() => otherServer.close());

const zoomOf = (page) =>
  page.evaluate(() => ({
    applied: document.documentElement.style.zoom,
    stored: localStorage.getItem('htmlZoom'),
  }));

// Releases a key on the page's body as the browser would report it; true when the shortcut
// cancelled it.
const releaseKey = (page, key, modifiers = {}) =>
  page.evaluate(
    ({ key, modifiers }) => {
      const event = new KeyboardEvent('keyup', { key, bubbles: true, cancelable: true, ...modifiers });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    },
    { key, modifiers },
  );

// Releases a key whose shortcut navigates: the key goes out after the evaluation has returned, so
// the navigation cannot destroy the context while the evaluation still waits for its result.
const releaseNavigatingKey = (page, key, modifiers = {}) =>
  page.evaluate(
    ({ key, modifiers }) => {
      const event = new KeyboardEvent('keyup', { key, bubbles: true, cancelable: true, ...modifiers });
      setTimeout(() => document.body.dispatchEvent(event), 0);
    },
    { key, modifiers },
  );

describe('zoom', () => {
  test('steps by 10 within 30..200 from the stored text', async () => {
    const cases = [
      { stored: null, zoomIn: '110%', zoomOut: '90%' },
      { stored: '', zoomIn: '110%', zoomOut: '90%' },
      { stored: '135%', zoomIn: '145%', zoomOut: '125%' },
      { stored: '195%', zoomIn: '200%', zoomOut: '185%' },
      { stored: '200%', zoomIn: '200%', zoomOut: '190%' },
      { stored: '35%', zoomIn: '45%', zoomOut: '30%' },
      { stored: '30%', zoomIn: '40%', zoomOut: '30%' },
      { stored: '  120%', zoomIn: '130%', zoomOut: '110%' },
      { stored: 'large', zoomIn: '110%', zoomOut: '90%' },
    ];
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    for (const { stored, ...expected } of cases) {
      for (const action of ['zoomIn', 'zoomOut']) {
        await page.evaluate(
          ({ stored, action }) => {
            if (stored === null) {
              localStorage.removeItem('htmlZoom');
            } else {
              localStorage.setItem('htmlZoom', stored);
            }
            window[action]();
          },
          { stored, action },
        );
        const zoom = expected[action];
        assert.deepEqual(await zoomOf(page), { applied: zoom, stored: zoom }, `${action} from ${stored}`);
      }
    }
    await page.evaluate(() => setZoom('150%'));
    assert.deepEqual(await zoomOf(page), { applied: '150%', stored: '150%' });
  });

  test('is restored for every later page of the same origin only', async () => {
    const { newPage } = await newContext(browser);
    const first = await newPage();
    await first.goto(`${server.origin}/page.html`);
    await releaseKey(first, '=', { ctrlKey: true });
    await releaseKey(first, '+', { ctrlKey: true });

    const sameOrigin = await newPage();
    await sameOrigin.goto(`${server.origin}/dir/target.html`);
    assert.deepEqual(await zoomOf(sameOrigin), { applied: '120%', stored: '120%' });

    const otherOrigin = await newPage();
    await otherOrigin.goto(`${otherServer.origin}/page.html`);
    assert.deepEqual(await zoomOf(otherOrigin), { applied: '', stored: null });
  });
});

describe('shortcuts', () => {
  test('answer Ctrl on Windows and Linux user agents, Meta on Mac ones', async () => {
    const cases = [
      { userAgent: windowsUserAgent, ctrlKey: true, zoom: '110%' },
      { userAgent: windowsUserAgent, metaKey: true, zoom: '' },
      { userAgent: 'Mozilla/5.0 (X11; LINUX x86_64)', ctrlKey: true, zoom: '110%' },
      { userAgent: macUserAgent, metaKey: true, zoom: '110%' },
      { userAgent: macUserAgent, ctrlKey: true, zoom: '' },
      { userAgent: 'Mozilla/5.0 (X11; FreeBSD amd64)', ctrlKey: true, zoom: '' },
      { userAgent: windowsUserAgent, zoom: '' },
    ];
    for (const { userAgent, zoom, ...modifiers } of cases) {
      const { page, context } = await openPage(browser, `${server.origin}/page.html`, { userAgent });
      const prevented = await releaseKey(page, '=', modifiers);
      const label = `${userAgent} ${JSON.stringify(modifiers)}`;
      assert.equal((await zoomOf(page)).applied, zoom, label);
      assert.equal(prevented, zoom !== '', label);
      await context.close();
    }
  });

  test('zoom, reset, go back and forward, scroll and reload', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    await page.goto(`${server.origin}/dir/target.html`);
    await page.evaluate(() => {
      document.body.style.height = '5000px';
    });
    const ctrl = { ctrlKey: true };

    for (const [key, zoom] of [
      ['=', '110%'],
      ['+', '120%'],
      ['-', '110%'],
      ['0', '100%'],
    ]) {
      assert.equal(await releaseKey(page, key, ctrl), true, key);
      assert.equal((await zoomOf(page)).stored, zoom, key);
    }
    for (const key of ['R', 'x', 'Enter']) {
      assert.equal(await releaseKey(page, key, ctrl), false, key);
    }

    await releaseKey(page, 'ArrowDown', ctrl);
    const bottom = await page.evaluate(() => document.documentElement.scrollHeight - innerHeight);
    assert.ok(bottom > 0);
    assert.equal(await page.evaluate(() => scrollY), bottom);
    await releaseKey(page, 'ArrowUp', ctrl);
    assert.equal(await page.evaluate(() => scrollY), 0);

    await page.evaluate(() => {
      window.__beforeReload = true;
    });
    await Promise.all([page.waitForEvent('load'), releaseNavigatingKey(page, 'r', ctrl)]);
    assert.equal(await page.evaluate(() => window.__beforeReload), undefined);

    await Promise.all([page.waitForURL(`${server.origin}/page.html`), releaseNavigatingKey(page, '[', ctrl)]);
    await Promise.all([page.waitForURL(`${server.origin}/dir/target.html`), releaseNavigatingKey(page, ']', ctrl)]);
  });

  test('work with the real keyboard, and not when a page stops the key', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    await page.keyboard.press('Control+Equal');
    await page.keyboard.press('Control+Shift+Equal');
    assert.equal((await zoomOf(page)).applied, '120%');
    await page.keyboard.press('Control+Digit0');
    assert.equal((await zoomOf(page)).applied, '100%');

    await page.evaluate(() => document.body.addEventListener('keyup', (event) => event.stopPropagation()));
    await page.keyboard.press('Control+Equal');
    assert.equal((await zoomOf(page)).applied, '100%');
  });

  test('are off only when disabled_web_shortcuts is exactly true; the zoom is restored anyway', async () => {
    const cases = [
      { config: { ...defaultConfig, disabled_web_shortcuts: true }, active: false },
      { config: { ...defaultConfig, disabled_web_shortcuts: 'true' }, active: true },
      { config: { ...defaultConfig, disabled_web_shortcuts: 1 }, active: true },
      { config: defaultConfig, active: true },
      { config: null, active: true },
    ];
    for (const { config, active } of cases) {
      const { page, context } = await openPage(browser, `${server.origin}/page.html`, { config });
      await page.evaluate(() => localStorage.setItem('htmlZoom', '80%'));
      await page.reload();
      const label = JSON.stringify(config?.disabled_web_shortcuts);
      assert.equal((await zoomOf(page)).applied, '80%', label);
      await releaseKey(page, '=', { ctrlKey: true });
      assert.equal((await zoomOf(page)).applied, active ? '90%' : '80%', label);
      await context.close();
    }
  });
});
