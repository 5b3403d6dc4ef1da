// Download capture: clicked links handed to download_file, and generated files (blob and data
// addresses of anchors that the page creates) handed to download_file_by_binary.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  browser,
  excludedHost,
  openPage,
  server,
  stubCalls,
  useBrowserAndServer,
  waitForPageFiles,
} from './harness.js';

useBrowserAndServer();

// Puts one link into the page, clicks it with the real mouse and returns what the stub and the
// page's own last click listener saw.
async function clickLink(page, attributes, modifiers = []) {
  await page.evaluate((attrs) => {
    const holder = document.createElement('p');
    holder.innerHTML = '<a id="link">link</a>';
    for (const [name, value] of Object.entries(attrs)) {
      holder.firstChild.setAttribute(name, value);
    }
    document.getElementById('link')?.parentElement.remove();
    document.body.prepend(holder);
    window.__stubCalls.length = 0;
    window.__clicks.length = 0;
  }, attributes);
  await page.click('#link', { modifiers });
  await page.waitForFunction(() => window.__clicks.length === 1);
  const [click] = await page.evaluate(() => window.__clicks);
  return { calls: await stubCalls(page), click };
}

const downloadCall = (url, filename) => ({
  kind: 'invoke',
  command: 'download_file',
  args: { params: { url, filename } },
});

describe('clicked links', () => {
  const cases = [
    {
      name: 'a file extension in capitals',
      href: '/files/Report.PDF',
      filename: 'Report.PDF',
    },
    { name: 'an archive', href: '/files/data.tar.gz', filename: 'data.tar.gz' },
    { name: 'a query behind the extension', href: '/files/a.pdf?x=1', filename: null },
    {
      name: 'a query, with Ctrl',
      href: '/files/a.pdf?x=1',
      modifiers: ['Control'],
      filename: 'a.pdf',
    },
    {
      name: 'a query, with Meta',
      href: '/files/a.pdf?x=1',
      modifiers: ['Meta'],
      filename: 'a.pdf',
    },
    {
      name: 'a query, with a download name',
      href: '/files/a.pdf?x=1',
      download: 'named.bin',
      filename: 'named.bin',
    },
    { name: 'a fragment ending in an extension', href: '/view#part.zip', filename: 'view' },
    { name: 'an ordinary link', href: '/docs/intro', filename: null },
    {
      name: 'an ordinary link, with Ctrl',
      href: '/docs/intro',
      modifiers: ['Control'],
      filename: 'intro',
    },
    {
      name: 'a path ending in "/", with Ctrl',
      href: '/docs/',
      modifiers: ['Control'],
      filename: '',
    },
    {
      name: 'a percent-escaped name',
      href: '/files/my%20notes.txt',
      filename: 'my%20notes.txt',
    },
    {
      name: 'an empty download attribute',
      href: '/docs/intro',
      download: '',
      filename: null,
    },
    {
      name: 'a download name on an ordinary link',
      href: '/docs/intro',
      download: 'intro.html',
      filename: 'intro.html',
    },
    {
      name: 'a blob address, with Ctrl',
      href: 'blob:http://127.0.0.1/0b5e',
      modifiers: ['Control'],
      filename: null,
    },
    {
      name: 'a data address with a download name',
      href: 'data:text/plain;base64,aGk=',
      download: 'hi.txt',
      filename: null,
    },
    {
      name: 'a scheme starting with "data", with Ctrl',
      href: 'database:records/1.csv',
      modifiers: ['Control'],
      filename: null,
    },
  ];

  test('are downloads only by extension, modifier or download name, never blob or data', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    for (const { name, href, download, modifiers, filename } of cases) {
      const attributes = download === undefined ? { href } : { href, download };
      const { calls, click } = await clickLink(page, attributes, modifiers);
      const url = new URL(href, server.origin).href;
      assert.deepEqual(calls, filename === null ? [] : [downloadCall(url, filename)], name);
      // A download cancels only the navigation; the page's listener still runs.
      assert.equal(click.defaultPrevented, filename !== null, name);
    }
  });

  test('without a target get "_self", download or not; a set target stays', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    assert.equal((await clickLink(page, { href: '/docs/intro' })).click.target, '_self');
    assert.equal((await clickLink(page, { href: '/files/a.pdf' })).click.target, '_self');
    assert.equal((await clickLink(page, { href: '/docs/intro', target: '_blank' })).click.target, '_blank');
  });

  test('on the excluded host are never captured; links to it elsewhere are', async () => {
    const excludedOrigin = `http://${excludedHost}:${server.port}`;
    const { page: excluded } = await openPage(browser, `${excludedOrigin}/page.html`);
    assert.deepEqual((await clickLink(excluded, { href: '/files/a.pdf' })).calls, []);
    assert.deepEqual((await clickLink(excluded, { href: '/docs/intro' }, ['Control'])).calls, []);

    const { page } = await openPage(browser, `${server.origin}/page.html`);
    const url = `${excludedOrigin}/files/a.pdf`;
    assert.deepEqual((await clickLink(page, { href: url })).calls, [downloadCall(url, 'a.pdf')]);
  });
});

describe('anchors created by the page', () => {
  const handover = (name, address, bytes) => ({
    name,
    address,
    bytes,
    offsets: bytes.length ? [0] : [],
    end: 'end',
    size: bytes.length,
  });

  // Creates an anchor through the page's createElement, clicks it without inserting it and returns
  // whether the click reached the page's own listener cancelled.
  const clickCreated = (page, { href, download, tag = 'a', before = '' }) =>
    page.evaluate(
      ({ href, download, tag, before }) => {
        new Function(before)();
        const anchor = document.createElement(tag);
        anchor.href = href === 'blob' ? URL.createObjectURL(window.__blob) : href;
        if (download !== undefined) {
          anchor.download = download;
        }
        let defaultPrevented;
        anchor.addEventListener('click', (event) => {
          defaultPrevented = event.defaultPrevented;
          event.preventDefault(); // keeps the browser itself from saving the file
        });
        anchor.click();
        return { defaultPrevented, href: anchor.href };
      },
      { href, download, tag, before },
    );

  test('a recorded blob is handed over once with its bytes and name, the click not cancelled', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    await page.evaluate(() => {
      window.__blob = new Blob([new Uint8Array([0, 1, 127, 128, 255])]);
    });
    const { defaultPrevented, href } = await clickCreated(page, { href: 'blob', download: 'generated.bin' });
    assert.equal(defaultPrevented, false);
    assert.deepEqual(await waitForPageFiles(page, 1), [
      handover('generated.bin', href, [0, 1, 127, 128, 255]),
    ]);
    assert.deepEqual(await stubCalls(page), []);
  });

  test('a recorded blob without a download name is named after its identifier; inserted, it is sent once', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    const url = await page.evaluate(() => {
      const anchor = document.createElement('a');
      anchor.id = 'generated';
      anchor.textContent = 'save';
      anchor.href = URL.createObjectURL(new File(['ok'], 'ignored.txt'));
      anchor.addEventListener('click', (event) => event.preventDefault());
      document.body.prepend(anchor);
      return anchor.href;
    });
    await page.click('#generated');
    assert.deepEqual(await waitForPageFiles(page, 1), [
      handover(url.slice(url.lastIndexOf('/') + 1), url, [0x6f, 0x6b]),
    ]);
    assert.ok(await page.evaluate((address) => window.blobToUrlCaches.get(address) instanceof File, url));
  });

  test('is handed over whatever the page did to its tools, and from a blob of another frame', async () => {
    const cases = [
      { name: 'Array.prototype.toJSON', before: 'Array.prototype.toJSON = () => "broken";' },
      {
        name: 'replaced fetch and Blob methods',
        before:
          'window.fetch = () => Promise.reject(new Error("patched"));' +
          'Blob.prototype.arrayBuffer = () => Promise.reject(new Error("patched"));' +
          'Blob.prototype.slice = () => { throw new Error("patched"); };',
      },
      {
        name: 'a blob of another frame',
        before:
          'const frame = document.createElement("iframe"); document.body.append(frame);' +
          'window.__blob = new frame.contentWindow.Blob([new Uint8Array([9, 8, 7])]);',
      },
    ];
    for (const [index, { name, before }] of cases.entries()) {
      const { page } = await openPage(browser, `${server.origin}/page.html`);
      await page.evaluate(() => {
        window.__blob = new Blob([new Uint8Array([9, 8, 7])]);
      });
      const { href } = await clickCreated(page, { href: 'blob', download: `case-${index}.bin`, before });
      assert.deepEqual(await waitForPageFiles(page, 1), [handover(`case-${index}.bin`, href, [9, 8, 7])], name);
    }
  });

  test('a large blob goes in pieces, in order, and a refused piece ends the handover', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    const size = 9 * 1024 * 1024 + 5;
    await page.evaluate((n) => {
      const bytes = new Uint8Array(n);
      for (let i = 0; i < n; ++i) {
        bytes[i] = (i * 7 + (i >> 11)) & 0xff;
      }
      window.__blob = new Blob([bytes]);
    }, size);
    await clickCreated(page, { href: 'blob', download: 'large.bin' });
    await page.waitForFunction(() => window.__pageFiles[0]?.end);
    const { offsets, end, sizeSent, intact } = await page.evaluate(() => {
      const [{ pieces, end, size: sizeSent }] = window.__pageFiles;
      let at = 0;
      let intact = true;
      for (const { offset, bytes } of pieces) {
        intact &&= offset === at;
        for (const byte of bytes) {
          intact &&= byte === ((at * 7 + (at >> 11)) & 0xff);
          at += 1;
        }
      }
      return { offsets: pieces.map((piece) => piece.offset), end, sizeSent, intact };
    });
    const mib = 1024 * 1024;
    assert.deepEqual({ offsets, end, sizeSent, intact }, {
      offsets: [0, 4 * mib, 8 * mib],
      end: 'end',
      sizeSent: size,
      intact: true,
    });

    await page.evaluate(() => {
      window.__failPieces = true;
    });
    await clickCreated(page, { href: 'blob', download: 'refused.bin' });
    await page.waitForFunction(() => window.__pageFiles[1]?.end);
    assert.equal(await page.evaluate(() => window.__pageFiles[1].end), 'abort');
  });

  test('data addresses hand over their decoded bytes', async () => {
    const cases = [
      { href: 'data:application/octet-stream;base64,AAEC/w==', bytes: [0, 1, 2, 255] },
      { href: 'data:;BASE64,aGk=', bytes: [0x68, 0x69] },
      // Without the Base64 marker the content is percent-encoded text, commas included.
      {
        href: 'data:text/plain,a%20b,%C3%A9%ff',
        bytes: [0x61, 0x20, 0x62, 0x2c, 0xc3, 0xa9, 0xff],
      },
    ];
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    for (const [index, { href, bytes }] of cases.entries()) {
      const { defaultPrevented } = await clickCreated(page, { href, download: 'data.bin' });
      assert.equal(defaultPrevented, false, href);
      const handed = await waitForPageFiles(page, index + 1);
      assert.deepEqual(handed[index], handover('data.bin', href, bytes), href);
    }
  });

  test('a data address that the engine will not fetch is decoded in the page, a piece at a time', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    const { base64, percent, bytes } = await page.evaluate(() => {
      window.__refuseDataFetch = true;
      // Over one piece of text, with white space in the Base64 and an escape near a piece's end.
      const length = 3 * 1024 * 1024 + 7;
      const data = new Uint8Array(length).map((_, i) => (i * 31 + (i >> 9)) & 0xff);
      let text = '';
      for (const byte of data) {
        text += String.fromCharCode(byte);
      }
      const encoded = btoa(text);
      const spaced = `${encoded.slice(0, 1000)}\n ${encoded.slice(1000)}`;
      let escaped = 'x'.repeat(4 * 1024 * 1024 - 2);
      escaped += '%41%42,b';
      return {
        base64: `data:application/octet-stream;base64,${spaced}`,
        percent: `data:text/plain,${escaped}`,
        bytes: Array.from(data.subarray(0, 64)).concat(Array.from(data.subarray(length - 64))),
      };
    });
    await clickCreated(page, { href: base64, download: 'here.bin' });
    await clickCreated(page, { href: percent, download: 'here.txt' });
    const [decoded, unescaped] = await waitForPageFiles(page, 2);
    assert.equal(decoded.end, 'end');
    assert.equal(decoded.size, 3 * 1024 * 1024 + 7);
    assert.deepEqual(decoded.bytes.slice(0, 64).concat(decoded.bytes.slice(-64)), bytes);
    assert.equal(unescaped.size, 4 * 1024 * 1024 + 2);
    assert.deepEqual(unescaped.bytes.slice(-5), [0x78, 0x41, 0x42, 0x2c, 0x62]);
  });

  test('a data address that does not decode is begun and aborted, so the host reports it', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    for (const href of ['data:;base64,a$b', 'data:;base64,aGk=,aGk=']) {
      await clickCreated(page, { href, download: 'bad.bin' });
    }
    assert.deepEqual(
      (await waitForPageFiles(page, 2)).map(({ address, end }) => ({ address, end })),
      [
        { address: 'data:;base64,a$b', end: 'abort' },
        { address: 'data:;base64,aGk=,aGk=', end: 'abort' },
      ],
    );
  });

  test('a long data address is known to the host by its length and samples, never sent whole', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    const { href, expected } = await page.evaluate(() => {
      const bytes = new Uint8Array(300 * 1024).map((_, i) => (i * 13) & 0xff);
      let text = '';
      for (const byte of bytes) {
        text += String.fromCharCode(byte);
      }
      const address = `data:application/octet-stream;base64,${btoa(text)}`;
      // The host's rule: 32 samples of 1024 characters, the first at the start, the last at the end.
      let key = `${address.length}:`;
      for (let i = 0; i < 32; i += 1) {
        const at = Math.floor((i * (address.length - 1024)) / 31);
        key += address.slice(at, at + 1024);
      }
      window.__blob = null;
      return { href: address, expected: { key, bytes: Array.from(bytes) } };
    });
    await clickCreated(page, { href, download: 'long.bin' });
    const [handed] = await waitForPageFiles(page, 1);
    assert.equal(handed.address, expected.key);
    assert.equal(handed.size, expected.bytes.length);
    assert.deepEqual(handed.offsets, [0]);
    assert.ok(handed.bytes.every((byte, i) => byte === expected.bytes[i]), 'the decoded bytes');
  });

  test('a data address too long to fetch is taken as written, its click cancelled, and decoded here', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    // Over the length that the engine is asked to fetch.
    const long = 16 * 1024 * 1024 + 4;
    const seen = await page.evaluate((long) => {
      // The address parser would drop the newline, the fragment and the trailing white space; a
      // query is part of the content.
      const zeros = 'A'.repeat(long);
      const cases = [
        {
          href: `data:application/octet-stream;base64,AQID${zeros.slice(0, 999)}\n${zeros.slice(999)}/f7/#part  `,
          download: 'long.bin',
        },
        // No download name: the last segment of the path, which ends at the query.
        { href: `DATA:text/plain,${'x'.repeat(long)}/report%20final.txt?x=1#frag`, inserted: true },
      ];
      return cases.map(({ href, download, inserted }) => {
        const anchor = document.createElement('a');
        anchor.id = 'long-data';
        anchor.textContent = 'save';
        anchor.setAttribute('href', href);
        anchor.title = 'after the address';
        if (download) {
          anchor.download = download;
        }
        const node = anchor.getAttributeNode('href');
        let defaultPrevented;
        anchor.addEventListener('click', (event) => {
          defaultPrevented = event.defaultPrevented;
          event.preventDefault();
        });
        if (inserted) {
          document.body.prepend(anchor);
        }
        anchor.click();
        anchor.remove();
        return {
          defaultPrevented,
          // The anchor keeps its own attribute node, in its place, with the text as written.
          // (An inserted one without a target is given "_self" on the way, as every clicked link.)
          kept: anchor.getAttributeNode('href') === node && anchor.getAttribute('href') === href &&
            anchor.getAttributeNames().join() ===
              (inserted ? 'id,href,title,target' : 'id,href,title,download'),
          keyLength: `${href.trimEnd().length}:`,
        };
      });
    }, long);
    assert.deepEqual(seen.map(({ defaultPrevented, kept }) => ({ defaultPrevented, kept })), [
      { defaultPrevented: true, kept: true },
      { defaultPrevented: true, kept: true },
    ]);
    await page.waitForFunction(() => window.__pageFiles.filter((h) => h.end).length >= 2);
    // Summed up in the page: the bytes are too many to bring out one by one.
    const handed = await page.evaluate(() =>
      window.__pageFiles.map(({ name, address, pieces, end, size }) => {
        const bytes = pieces.flatMap((piece) => piece.bytes);
        const middle = bytes.slice(3, -21);
        return {
          name,
          key: address.slice(0, address.indexOf(':') + 1),
          end,
          size,
          head: bytes.slice(0, 3),
          tail: String.fromCharCode(...bytes.slice(-21)),
          middle: [...new Set(middle)],
        };
      }),
    );
    assert.deepEqual(handed, [
      {
        name: 'long.bin',
        key: seen[0].keyLength,
        end: 'end',
        size: 3 + (long / 4) * 3 + 3,
        head: [1, 2, 3],
        tail: `${'\0'.repeat(18)}\xfd\xfe\xff`,
        middle: [0],
      },
      {
        name: 'report%20final.txt',
        key: seen[1].keyLength,
        end: 'end',
        size: long + '/report final.txt?x=1'.length,
        head: [0x78, 0x78, 0x78],
        tail: '/report final.txt?x=1',
        middle: [0x78],
      },
    ]);
    assert.deepEqual(await stubCalls(page), []);
  });

  test('a revoked address loses its record; a handover under way keeps its own blob', async () => {
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    const seen = await page.evaluate(async () => {
      const anchor = document.createElement('a');
      anchor.href = URL.createObjectURL(new Blob([new Uint8Array([5, 6, 7])]));
      anchor.download = 'revoked.bin';
      anchor.addEventListener('click', (event) => event.preventDefault());
      const recorded = window.blobToUrlCaches.has(anchor.href);
      // The usual way: the address is revoked at once after the click.
      anchor.click();
      URL.revokeObjectURL(anchor.href);
      const opens = await fetch(anchor.href).then(() => true, () => false);
      const kept = window.blobToUrlCaches.has(anchor.href);
      return { recorded, kept, opens, href: anchor.href };
    });
    assert.deepEqual(seen, { recorded: true, kept: false, opens: false, href: seen.href });
    assert.deepEqual(await waitForPageFiles(page, 1), [handover('revoked.bin', seen.href, [5, 6, 7])]);
  });

  test('are left alone when not watched, not recorded or not a data address', async () => {
    const cases = [
      { name: 'tag name "A"', tag: 'A', href: 'data:;base64,aGk=' },
      { name: 'a blob made in a worker', tag: 'a', href: 'worker-blob' },
      { name: 'a recorded address of a MediaSource, not a file', tag: 'a', href: 'media-source' },
      { name: 'a data address without a comma', tag: 'a', href: 'data:text/plain;base64' },
      { name: 'no address and no download name', tag: 'a', href: null, download: '' },
    ];
    const { page } = await openPage(browser, `${server.origin}/page.html`);
    const workerBlob = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const source = 'postMessage(URL.createObjectURL(new Blob(["x"])))';
          const worker = new Worker(`data:text/javascript,${encodeURIComponent(source)}`);
          worker.onmessage = (event) => resolve(event.data);
        }),
    );
    for (const { name, tag, href, download = 'file.bin' } of cases) {
      const defaultPrevented = await page.evaluate(
        ({ tagName, address, name }) => {
          const anchor = document.createElement(tagName);
          if (address === 'media-source') {
            anchor.setAttribute('href', URL.createObjectURL(new MediaSource()));
          } else if (address !== null) {
            anchor.setAttribute('href', address);
          }
          anchor.download = name;
          let defaultPrevented;
          anchor.addEventListener('click', (event) => {
            defaultPrevented = event.defaultPrevented;
            event.preventDefault(); // keeps the browser itself from saving the file
          });
          anchor.click();
          return defaultPrevented;
        },
        {
          tagName: tag,
          address: href === 'worker-blob' ? workerBlob : href,
          name: download,
        },
      );
      assert.equal(defaultPrevented, false, name);
    }
    // Whatever was begun would have reached the stub by the time a later handover has ended.
    await clickCreated(page, { href: 'data:;base64,aGk=', download: 'last.bin' });
    assert.deepEqual((await waitForPageFiles(page, 1)).map((h) => h.name), ['last.bin'], 'handovers');
    assert.deepEqual(await stubCalls(page), []);
  });
});
