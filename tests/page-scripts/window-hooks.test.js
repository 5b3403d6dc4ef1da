// The drag element, the window.open replacement and the input-method guard.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  browser,
  defaultConfig,
  openPage,
  server,
  stubCalls,
  useBrowserAndServer,
  waitForStubCalls,
} from './harness.js';

useBrowserAndServer();

const kinds = (calls) => calls.map(({ kind, flag }) => (flag === undefined ? kind : `${kind}(${flag})`));

describe('drag element', () => {
  // On a Mac platform with a hidden title bar the style script makes it a 20-pixel strip.
  const stripOptions = {
    platform: 'MacIntel',
    config: { ...defaultConfig, hide_title_bar: true },
  };

  test("is appended to the body when missing; the page's own one serves otherwise", async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    assert.deepEqual(
      await page.evaluate(() => {
        const element = document.getElementById('welk-top-dom');
        return [element === document.body.lastElementChild, element.tagName, element.childNodes.length];
      }),
      [true, 'DIV', 0],
    );

    const { page: own } = await openPage(browser, `${server.origin}/own-drag.html`, stripOptions);
    assert.equal(await own.evaluate(() => document.querySelectorAll('#welk-top-dom').length), 1);
    await own.mouse.click(100, 10);
    assert.deepEqual(kinds(await waitForStubCalls(own, 1)), ['startDragging']);
  });

  test('drags on the first and third press of a triple click and toggles full screen between', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`, stripOptions);
    await page.mouse.click(200, 10, { clickCount: 3 });
    const calls = await waitForStubCalls(page, 4);
    assert.deepEqual(kinds(calls), ['startDragging', 'isFullscreen', 'setFullscreen(true)', 'startDragging']);

    await page.evaluate(() => {
      window.__stubCalls.length = 0;
    });
    await page.mouse.dblclick(200, 10);
    assert.deepEqual(kinds(await waitForStubCalls(page, 3)), [
      'startDragging',
      'isFullscreen',
      'setFullscreen(false)',
    ]);
  });

  test('does not drag while two buttons are held, and never lets a press select or focus', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`, stripOptions);
    await page.evaluate(() => {
      window.__pressesCancelled = [];
      window.addEventListener('mousedown', (event) => window.__pressesCancelled.push(event.defaultPrevented));
    });
    await page.mouse.move(200, 10);
    await page.mouse.down({ button: 'right' });
    await page.mouse.down({ button: 'left' });
    await page.mouse.up({ button: 'left' });
    await page.mouse.up({ button: 'right' });
    await page.waitForFunction(() => window.__pressesCancelled.length === 2);
    assert.deepEqual(await page.evaluate(() => window.__pressesCancelled), [true, true]);
    assert.deepEqual(kinds(await stubCalls(page)), []);

    await page.evaluate(() => document.getElementById('welk-top-dom').dispatchEvent(new Event('touchstart')));
    assert.deepEqual(kinds(await stubCalls(page)), ['startDragging']);
  });
});

describe('window.open', () => {
  const pageUrl = () => `${server.origin}/dir/popup.html?from=query#fragment`;
  const opened = (page) => page.evaluate(() => JSON.parse(sessionStorage.getItem('opened') ?? '[]'));

  test("sends unsized pop-ups to the system browser and always calls the page's own window.open", async () => {
    const cases = [
      { args: ['other.html'], browserAddress: `${server.origin}/dir/other.html` },
      {
        args: ['/top?x=1', 'name', 'noopener'],
        browserAddress: `${server.origin}/top?x=1`,
      },
      // The page's own query and fragment are not part of the base.
      { args: ['#section'], browserAddress: `${server.origin}/dir/popup.html#section` },
      {
        args: ['https://elsewhere.example/a', '_blank', 'HEIGHT=300,WIDTH=400'],
        browserAddress: 'https://elsewhere.example/a',
      },
      {
        args: ['https://elsewhere.example/a', 'AppleAuthentication', 'width=400'],
        browserAddress: null,
      },
      {
        args: ['https://elsewhere.example/a', 'AppleAuthentication'],
        browserAddress: null,
      },
      { args: [], browserAddress: null },
    ];
    const { page } = await openPage(browser, pageUrl());
    for (const { args, browserAddress } of cases) {
      const result = await page.evaluate((openArgs) => {
        window.__stubCalls.length = 0;
        sessionStorage.removeItem('opened');
        return window.open(...openArgs);
      }, args);
      const label = JSON.stringify(args);
      assert.equal(result, 'opened', label);
      const padded = [0, 1, 2].map((i) => args[i] ?? null);
      assert.deepEqual(await opened(page), [padded], label);
      const expected = browserAddress === null ? [] : [{ kind: 'open', address: browserAddress }];
      assert.deepEqual(await stubCalls(page), expected, label);
    }
  });

  test('loads sized pop-ups in the current page', async () => {
    for (const specs of ['width=400,height=300', 'height=300', 'left=0,width=10']) {
      const { page, context } = await openPage(browser, pageUrl());
      await Promise.all([
        page.waitForURL(`${server.origin}/dir/target.html`),
        page.evaluate((features) => window.open('target.html', 'popup', features), specs),
      ]);
      assert.deepEqual(await opened(page), [['target.html', 'popup', specs]], specs);
      assert.deepEqual(await stubCalls(page), [], specs);
      await context.close();
    }
  });
});

test("the input-method guard keeps composition keydowns from the page's own handlers only", async () => {
  const { page } = await openPage(browser, `${server.origin}/ime.html`);
  const press = (type, keyCode) =>
    page.evaluate(
      ({ type, keyCode }) => {
        window.__seen.length = 0;
        const event = new KeyboardEvent(type, { keyCode, bubbles: true, cancelable: true });
        const notPrevented = document.getElementById('field').dispatchEvent(event);
        return { seen: window.__seen.slice(), notPrevented };
      },
      { type, keyCode },
    );
  assert.deepEqual(await press('keydown', 229), {
    seen: ['window-capture:229', 'document-capture:229'],
    notPrevented: true,
  });
  assert.deepEqual((await press('keyup', 229)).seen, ['keyup:229']);
  assert.deepEqual((await press('keydown', 65)).seen, [
    'window-capture:65',
    'document-capture:65',
    'field:65',
    'document-bubble:65',
    'window-bubble:65',
  ]);
});
