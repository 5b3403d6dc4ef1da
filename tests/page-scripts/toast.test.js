// The toast script: welkToast from DOMContentLoaded on, the box's style, timing and removal.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browser, newContext, openPage, server, useBrowserAndServer } from './harness.js';

useBrowserAndServer();

test('welkToast is defined only from DOMContentLoaded on', async () => {
  const { page } = await openPage(browser, `${server.origin}/page.html`);
  assert.equal(await page.evaluate(() => window.__toastBeforeLoad), 'undefined');
  assert.equal(await page.evaluate(() => typeof window.welkToast), 'function');
});

test('a toast is the last child of the body, styled in the given order, showing its markup', async () => {
  const { page } = await openPage(browser, `${server.origin}/page.html`);
  const toast = await page.evaluate(() => {
    welkToast('Saved <b>report.pdf</b>');
    const box = document.body.lastElementChild;
    const names = box.style.cssText
      .split(';')
      .map((part) => part.split(':')[0].trim())
      .filter(Boolean);
    const values = Object.fromEntries([...box.style].map((name) => [name, box.style.getPropertyValue(name)]));
    return { tag: box.tagName, bold: box.querySelector('b')?.textContent, names, values };
  });
  assert.equal(toast.tag, 'DIV');
  assert.equal(toast.bold, 'report.pdf');
  const expected = [
    ['max-width', '60%'],
    ['min-width', '80px'],
    ['padding', '0px 12px'],
    ['height', '32px'],
    ['color', 'rgb(255, 255, 255)'],
    ['line-height', '32px'],
    ['text-align', 'center'],
    ['border-radius', '8px'],
    ['position', 'fixed'],
    ['bottom', '24px'],
    ['right', '28px'],
    ['z-index', '999999'],
    ['background', 'rgba(0, 0, 0, 0.8)'],
    ['font-size', '13px'],
  ];
  assert.deepEqual(
    toast.names,
    expected.map(([name]) => name),
  );
  for (const [name, value] of expected.filter(
    ([name]) => !['padding', 'background', 'border-radius'].includes(name),
  )) {
    assert.equal(toast.values[name], value, name);
  }
  assert.equal(toast.values['padding-top'], '0px');
  assert.equal(toast.values['padding-left'], '12px');
  assert.equal(toast.values['background-color'], 'rgba(0, 0, 0, 0.8)');
  assert.equal(toast.values['border-top-left-radius'], '8px');
  assert.equal(toast.values['font-family'], undefined);
});

test('each toast shows 3 s, fades over 0.5 s and is removed, on its own schedule', async () => {
  const { newPage } = await newContext(browser);
  const page = await newPage();
  await page.clock.install({ time: 0 });
  await page.goto(`${server.origin}/page.html`);
  // The installed clock keeps running with real time until it is paused.
  await page.clock.pauseAt(10_000);
  const state = () =>
    page.evaluate(() =>
      [...document.body.children]
        .filter((box) => box.textContent.startsWith('toast'))
        .map((box) => `${box.textContent}:${box.style.opacity || 'shown'}`),
    );

  await page.evaluate(() => welkToast('toast 1'));
  await page.clock.runFor(1000);
  await page.evaluate(() => welkToast('toast 2'));
  await page.clock.runFor(1999);
  assert.deepEqual(await state(), ['toast 1:shown', 'toast 2:shown']);

  await page.clock.runFor(1);
  assert.deepEqual(await state(), ['toast 1:0', 'toast 2:shown']);
  assert.equal(
    await page.evaluate(
      () => [...document.body.children].find((box) => box.textContent === 'toast 1').style.transition,
    ),
    'transform 0.5s ease-in, opacity 0.5s ease-in',
  );

  await page.clock.runFor(499);
  assert.deepEqual(await state(), ['toast 1:0', 'toast 2:shown']);
  await page.clock.runFor(1);
  assert.deepEqual(await state(), ['toast 2:shown']);

  await page.clock.runFor(500);
  assert.deepEqual(await state(), ['toast 2:0']);
  await page.clock.runFor(500);
  assert.deepEqual(await state(), []);
});
