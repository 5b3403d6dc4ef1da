// Keyboard shortcuts and page zoom, download capture, the drag element, pop-up handling and the
// input-method guard, all installed at DOMContentLoaded through the shell's page API.
'use strict';

// Key names (event.key, case-sensitive) answered while Ctrl (Windows, Linux) or Meta (macOS) is
// held. A Map keeps the listed order and never finds inherited names such as "toString".
const shortcuts = new Map([
  ['[', () => window.history.back()],
  [']', () => window.history.forward()],
  ['-', () => zoomOut()],
  ['=', () => zoomIn()],
  ['+', () => zoomIn()],
  ['0', () => setZoom('100%')],
  ['r', () => window.location.reload()],
  ['ArrowUp', () => window.scrollTo(0, 0)],
  ['ArrowDown', () => window.scrollTo(0, document.body.scrollHeight)],
]);

// Applies a zoom text such as "110%" to the root element and stores it for the whole origin.
function setZoom(zoom) {
  document.getElementsByTagName('html')[0].style.zoom = zoom;
  window.localStorage.setItem('htmlZoom', zoom);
}

// Hands the stored zoom to zoomChange and applies its answer. Nothing stored, an empty text or a
// text that does not start with a number all mean "100%", so the arithmetic always has a number to
// work on.
function zoomCommon(zoomChange) {
  const stored = window.localStorage.getItem('htmlZoom');
  const current = Number.isNaN(parseInt(stored)) ? '100%' : stored;
  setZoom(zoomChange(current));
}

function zoomIn() {
  zoomCommon((zoom) => `${Math.min(parseInt(zoom) + 10, 200)}%`);
}

function zoomOut() {
  zoomCommon((zoom) => `${Math.max(parseInt(zoom) - 10, 30)}%`);
}

// Runs the shortcut of the event's key, if there is one, instead of the key's default action.
function handleShortcut(event) {
  const action = shortcuts.get(event.key);
  if (action) {
    event.preventDefault();
    action();
  }
}

// True when the address, query and fragment included, ends with a dot and a known extension.
function isDownloadLink(url) {
  const fileExtensions = (
    '3gp 7z ai apk avi bmp csv dmg doc docx fla flv gif gz gzip ico iso indd jar jpeg jpg ' +
    'm3u8 mov mp3 mp4 mpa mpg mpeg msi odt ogg ogv pdf png ppt pptx psd rar raw svg swf tar ' +
    'tif tiff ts txt wav webm webp wma wmv xls xlsx xml zip json yaml 7zip mkv'
  ).split(' ');
  const downloadLinkPattern = new RegExp(`\\.(${fileExtensions.join('|')})$`, 'i');
  return downloadLinkPattern.test(url);
}

// True on pages whose links are never captured. The one entry is a reserved name (.example cannot
// be registered), so no real site is affected; it keeps the rule in place for a site that needs it.
function externalDownLoadLink() {
  const excludedHosts = ['capture-excluded.example'];
  return excludedHosts.includes(window.location.hostname);
}

// The road lives in a block with the set-up listener, so that it adds no page global.
{
  // The road for the bytes of a page's own files, made of what the page had before any of its scripts
  // ran, so that a page that replaces fetch or the Blob methods (or adds Array.prototype.toJSON)
  // cannot break it. The bytes go to the host in pieces as POST bodies, so that no piece holds the
  // page's thread or the host's loop for long.
  const pageFileRoad = (() => {
    const apply = Reflect.apply;
    const fetch = window.fetch;
    const { floor, max, min } = Math;
    const blobSlice = Blob.prototype.slice;
    const blobArrayBuffer = Blob.prototype.arrayBuffer;
    const blobSize = Object.getOwnPropertyDescriptor(Blob.prototype, 'size').get;
    const responseText = Response.prototype.text;
    const responseBlob = Response.prototype.blob;
    const responseOk = Object.getOwnPropertyDescriptor(Response.prototype, 'ok').get;
    const decodeBase64 = window.atob;
    const setTimeout = window.setTimeout;
    const bufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
    const bufferSlice = ArrayBuffer.prototype.slice;
    const stringSlice = String.prototype.slice;
    const stringReplace = String.prototype.replace;
    const stringLastIndexOf = String.prototype.lastIndexOf;
    const stringIndexOf = String.prototype.indexOf;
    const elementMatches = Element.prototype.matches;
    const setAttributeNode = Element.prototype.setAttributeNode;
    const createAttribute = Document.prototype.createAttribute;
    const attributeValue = Object.getOwnPropertyDescriptor(Attr.prototype, 'value').get;
    const pageDocument = document;
    const encoder = new TextEncoder();
    const encode = TextEncoder.prototype.encode;
    const address = 'tolvex-page-file://localhost/';
    const pieceSize = 4 * 1024 * 1024;
    const piecesInFlight = 2;
    const wholeKey = 64 * 1024;
    const keySamples = 32;
    const keySampleLength = 1024;
    const fetchedAddressLength = 16 * 1024 * 1024;

    const post = async (action, query, body) => {
      // No prototype: a getter that the page put on Object.prototype is not read as an option.
      const init = { __proto__: null, method: 'POST', body };
      const response = await apply(fetch, window, [`${address}${action}?${query}`, init]);
      const text = await apply(responseText, response, []);
      if (!apply(responseOk, response, [])) {
        throw new Error(text);
      }
      return text;
    };
    const percentEncoded = (text) => {
      let encoded = '';
      for (const byte of apply(encode, encoder, [text])) {
        encoded += `%${byte < 16 ? '0' : ''}${byte.toString(16)}`;
      }
      return encoded;
    };
    // What the host knows the address by, made as the host makes it: the address itself, or for a
    // long one (a large data address) its length and samples spread evenly from its start to its
    // end, so that the address is never sent, copied or read whole. Addresses are ASCII (the
    // address parser percent-encodes the rest), so lengths in code units are lengths in bytes.
    const keyOf = (url) => {
      if (url.length <= wholeKey) {
        return url;
      }
      let key = `${url.length}:`;
      const last = url.length - keySampleLength;
      for (let i = 0; i < keySamples; i += 1) {
        const at = floor((i * last) / (keySamples - 1));
        key += apply(stringSlice, url, [at, at + keySampleLength]);
      }
      return key;
    };

    // The pieces come from pieces(), an async sequence of ArrayBuffers. Every way this ends after
    // the host has begun is reported by the host (the success or failure message).
    const handOver = async (url, filename, pieces) => {
      const name = `name=${percentEncoded(filename)}`;
      const session = `session=${await post('begin', name, keyOf(url))}`;
      const sent = [];
      let size = 0;
      try {
        for await (const piece of pieces()) {
          sent.push(post('piece', `${session}&offset=${size}`, piece));
          size += apply(bufferLength, piece, []);
          if (sent.length >= piecesInFlight) {
            await sent.shift();
          }
        }
        await Promise.all(sent);
      } catch (error) {
        Promise.all(sent).catch(() => {});
        await post('abort', session);
        return;
      }
      await post('end', `${session}&size=${size}`);
    };
    const quietly = (handover) => handover.catch(() => {});

    // A blob or file of this page or of any other frame (instanceof Blob only knows this one), or
    // null for anything else.
    const sizeOfBlob = (object) => {
      try {
        return apply(blobSize, object, []);
      } catch (error) {
        return null;
      }
    };
    async function* piecesOfBlob(blob) {
      const size = apply(blobSize, blob, []);
      for (let offset = 0; offset < size; offset += pieceSize) {
        const slice = apply(blobSlice, blob, [offset, min(offset + pieceSize, size)]);
        yield await apply(blobArrayBuffer, slice, []);
      }
    }

    // The page's thread gets its turn between two pieces decoded here.
    const nextTask = () => new Promise((resolve) => apply(setTimeout, window, [resolve, 0]));
    const percentDecodedBytes = (text) => {
      const input = apply(encode, encoder, [text]);
      const bytes = new Uint8Array(input.length);
      let length = 0;
      for (let i = 0; i < input.length; i += 1) {
        const hex = String.fromCharCode(input[i + 1], input[i + 2]);
        if (input[i] === 0x25 && /^[0-9a-f]{2}$/i.test(hex)) {
          bytes[length++] = parseInt(hex, 16);
          i += 2;
        } else {
          bytes[length++] = input[i];
        }
      }
      return apply(bufferSlice, bytes.buffer, [0, length]);
    };
    const base64DecodedBytes = (text) => {
      const decoded = decodeBase64(text);
      const bytes = new Uint8Array(decoded.length);
      for (let i = 0; i < decoded.length; i += 1) {
        bytes[i] = decoded.charCodeAt(i);
      }
      return bytes.buffer;
    };
    // Decodes on the page's thread, a piece at a time, a content too long for the engine to fetch
    // (it carries no address over 64 MiB between its processes), as the engine would: the
    // address's tabs and newlines dropped, escapes first, then Base64 where the header says so.
    // A piece never ends inside an escape, and its Base64 on a whole group of four characters
    // (white space does not count), so that each piece decodes alone.
    const unescapedChar = (escape, hex) => String.fromCharCode(parseInt(hex, 16));
    const unescapedText = (text) => apply(stringReplace, text, [/%([0-9a-f]{2})/gi, unescapedChar]);
    async function* piecesDecodedHere(content, base64) {
      let cutEscape = '';
      let partialGroup = '';
      for (let at = 0; at < content.length; at += pieceSize) {
        const piece = apply(stringSlice, content, [at, at + pieceSize]);
        let text = cutEscape + apply(stringReplace, piece, [/[\t\n\r]/g, '']);
        const last = at + pieceSize >= content.length;
        const escape = apply(stringLastIndexOf, text, ['%']);
        const cut = !last && escape >= text.length - 2 ? escape : text.length;
        cutEscape = apply(stringSlice, text, [cut]);
        text = apply(stringSlice, text, [0, cut]);
        if (base64) {
          text = partialGroup + apply(stringReplace, unescapedText(text), [/[\t\n\f\r ]/g, '']);
          const whole = last ? text.length : text.length - (text.length % 4);
          partialGroup = apply(stringSlice, text, [whole]);
          yield base64DecodedBytes(apply(stringSlice, text, [0, whole]));
        } else {
          yield percentDecodedBytes(text);
        }
        await nextTask();
      }
    }
    const isBase64 = (url, comma) => /;base64$/i.test(apply(stringSlice, url, [0, comma]));
    // The content of a data address: after its first comma, up to its fragment, which the engine
    // leaves out as well.
    const contentOf = (url, comma) => {
      const fragment = apply(stringIndexOf, url, ['#', comma]);
      return apply(stringSlice, url, [comma + 1, fragment < 0 ? url.length : fragment]);
    };
    const piecesOfContent = (url, comma) =>
      piecesDecodedHere(contentOf(url, comma), isBase64(url, comma));
    // The engine decodes a data address that it fetches away from the page's thread, Base64 or
    // percent-encoded as its header says; one it will not fetch is decoded here in pieces.
    async function* piecesOfDataUrl(url, comma) {
      let blob = null;
      if (url.length > fetchedAddressLength) {
        // Parsing it for a fetch would hold the page's thread longer than decoding it here.
        yield* piecesOfContent(url, comma);
        return;
      }
      try {
        blob = await apply(responseBlob, await apply(fetch, window, [url]), []);
      } catch (error) {
        yield* piecesOfContent(url, comma);
        return;
      }
      yield* piecesOfBlob(blob);
    }

    // Every read of an anchor's address (href, getAttribute, its attribute node) makes the engine
    // parse the whole address on the page's thread, 2–4 ns a character: 0.6–1.2 s for a 200 MiB
    // file's data address. Selectors and an attribute node taken off its element see the text as
    // written, without a parse.
    const hasDataAddress = (anchor) => apply(elementMatches, anchor, ['[href^="data:" i]']);
    const writtenAddressOf = (anchor) => {
      // The anchor's own node is swapped for an empty one and put back in its place at once.
      const stand = apply(createAttribute, pageDocument, ['href']);
      const own = apply(setAttributeNode, anchor, [stand]);
      const text = apply(attributeValue, own, []);
      apply(setAttributeNode, anchor, [own]);
      return text;
    };
    // What the address parser would leave of a text that starts with "data:": no trailing white
    // space or control characters. The rest (tabs and newlines inside, the fragment) is dropped
    // as its pieces are decoded.
    const trimmedEnd = (text) => {
      let end = text.length;
      while (end > 0 && text.charCodeAt(end - 1) <= 0x20) {
        end -= 1;
      }
      return end === text.length ? text : apply(stringSlice, text, [0, end]);
    };

    return {
      hasDataAddress,
      // The anchor's data address as written, when it is too long for the engine to fetch; else
      // null, and the anchor's href is the address to use.
      longDataAddressOf(anchor) {
        if (!hasDataAddress(anchor)) {
          return null;
        }
        const text = writtenAddressOf(anchor);
        return text.length > fetchedAddressLength ? trimmedEnd(text) : null;
      },
      // getFilenameFromUrl of such an address, without parsing it whole: the last segment of its
      // path, which ends at its query or fragment.
      nameOfLongDataAddress(text) {
        let end = text.length;
        for (const mark of ['?', '#']) {
          const at = apply(stringIndexOf, text, [mark]);
          end = at >= 0 && at < end ? at : end;
        }
        const slash = max(apply(stringLastIndexOf, text, ['/', end - 1]), 'data:'.length - 1);
        return getFilenameFromUrl(`data:/${apply(stringSlice, text, [slash + 1, end])}`);
      },
      // True when the object is a blob and its handover has begun; the handover holds the object
      // until it ends, whatever the page does with its address.
      sendBlob(url, filename, object) {
        if (sizeOfBlob(object) === null) {
          return false;
        }
        quietly(handOver(url, filename, () => piecesOfBlob(object)));
        return true;
      },
      // True when the handover has begun: the content is everything after the first comma, and a
      // content that does not decode ends the handover with the failure message.
      sendDataUrl(url, filename) {
        const comma = apply(stringIndexOf, url, [',']);
        if (comma < 0) {
          return false;
        }
        quietly(handOver(url, filename, () => piecesOfDataUrl(url, comma)));
        return true;
      },
    };
  })();

  document.addEventListener('DOMContentLoaded', () => {
    // 1. The page API: a page without it (another site, a frame) gets none of what follows.
    const pageApi = window.__TOLVEX__;
    const appWindow = pageApi.currentWindow;
    const invoke = pageApi.invoke.bind(pageApi);

    // 2. The drag element; only the style script gives it a size (macOS, hidden title bar).
    let dragElement = document.getElementById('welk-top-dom');
    if (!dragElement) {
      dragElement = document.createElement('div');
      dragElement.id = 'welk-top-dom';
      document.body.appendChild(dragElement);
    }

    // 3. Pressing the element moves the window; a double click toggles full screen.
    dragElement.addEventListener('touchstart', () => {
      appWindow.startDragging();
    });
    dragElement.addEventListener('mousedown', (event) => {
      event.preventDefault();
      // Only the primary button alone drags; a double click's second press is dblclick's.
      if (event.buttons === 1 && event.detail !== 2) {
        appWindow.startDragging();
      }
    });
    dragElement.addEventListener('dblclick', () => {
      appWindow.isFullscreen().then((fullscreen) => appWindow.setFullscreen(!fullscreen));
    });

    // 4. Shortcuts act on key release; the modifier follows the platform that the user agent names.
    if (window.welkConfig?.disabled_web_shortcuts !== true) {
      const userAgent = navigator.userAgent;
      const ctrlPlatform = /windows|linux/i.test(userAgent);
      const metaPlatform = /macintosh|mac os x/i.test(userAgent);
      document.addEventListener('keyup', (event) => {
        if (ctrlPlatform && event.ctrlKey) {
          handleShortcut(event);
        }
        if (metaPlatform && event.metaKey) {
          handleShortcut(event);
        }
      });
    }

    // 5. Clicked links, seen in the capture phase before the page's own listeners.
    const isDownloadRequired = (anchor, event, url) =>
      anchor.download !== '' || event.metaKey || event.ctrlKey || isDownloadLink(url);
    // Generated files and data addresses are handed over by the created-anchor listener instead.
    const isSpecialDownload = (url) => url.startsWith('blob') || url.startsWith('data');
    const handleDownloadLink = (event, url, filename) => {
      // Only the navigation is cancelled; the page's own click listeners still run.
      event.preventDefault();
      invoke('download_file', { params: { url, filename } });
    };
    const detectAnchorElementClick = (event) => {
      const anchor = event.target instanceof Element ? event.target.closest('a') : null;
      // A data address is never captured here: its href, whose every read parses it whole, is
      // not read.
      const data = anchor !== null && pageFileRoad.hasDataAddress(anchor);
      if (!anchor || (!data && !anchor.href)) {
        return;
      }
      if (!anchor.target) {
        anchor.target = '_self';
      }
      if (data) {
        return;
      }
      const url = new URL(anchor.href).href;
      const filename = anchor.download || getFilenameFromUrl(url);
      if (isDownloadRequired(anchor, event, url) && !externalDownLoadLink() && !isSpecialDownload(url)) {
        handleDownloadLink(event, url, filename);
      }
    };
    document.addEventListener('click', detectAnchorElementClick, true);

    // 6. Every object the page turns into a blob address from now on, for its bytes later, until
    // the page revokes the address.
    const blobToUrlCaches = new Map();
    const collectUrlToBlobs = () => {
      const createObjectURL = URL.createObjectURL;
      const revokeObjectURL = URL.revokeObjectURL;
      window.blobToUrlCaches = blobToUrlCaches;
      URL.createObjectURL = (object) => {
        const url = createObjectURL.call(URL, object);
        blobToUrlCaches.set(url, object);
        return url;
      };
      // A revoked address opens nothing any more, in the web view either: its record goes with it,
      // so that the object is freed once the page lets go of it as well.
      URL.revokeObjectURL = (url) => {
        const text = `${url}`;
        const revoked = revokeObjectURL.call(URL, text);
        blobToUrlCaches.delete(text);
        return revoked;
      };
    };
    collectUrlToBlobs();

    // 7. Anchors the page creates and clicks, often without inserting them, to save a file. The
    // click goes on: when the web view would save the same file as well, the shell keeps only the
    // copy handed over here.
    const downloadFromBlobUrl = (blobUrl, filename) =>
      pageFileRoad.sendBlob(blobUrl, filename, blobToUrlCaches.get(blobUrl));
    const anchorDownloadListener = (event) => {
      const anchor = event.currentTarget;
      const longData = pageFileRoad.longDataAddressOf(anchor);
      if (longData !== null) {
        // The web view's own handling of the click would parse and copy the whole address on the
        // page's thread again, only for the host to cancel its copy: the handover is the one copy.
        event.preventDefault();
        const name = anchor.download || pageFileRoad.nameOfLongDataAddress(longData);
        pageFileRoad.sendDataUrl(longData, name);
        return;
      }
      const url = anchor.href;
      const filename = anchor.download || getFilenameFromUrl(url);
      // A data address is never a recorded one: tested first, so that it is not looked up.
      if (url.startsWith('data:')) {
        pageFileRoad.sendDataUrl(url, filename);
      } else if (blobToUrlCaches.has(url)) {
        // Only a file can be read and handed over; anything else recorded (a MediaSource) stays the
        // web view's.
        downloadFromBlobUrl(url, filename);
      }
    };
    const detectDownloadByCreateAnchor = () => {
      const createElement = document.createElement;
      document.createElement = (...args) => {
        const element = createElement.apply(document, args);
        if (args[0] === 'a') {
          element.addEventListener('click', anchorDownloadListener, true);
        }
        return element;
      };
    };
    detectDownloadByCreateAnchor();

    // 8. Pop-ups: sized ones load here, the rest go to the system browser; the page's own
    // window.open is called in every case.
    const open = window.open;
    window.open = (url, name, specs) => {
      if (name !== 'AppleAuthentication') {
        if (typeof specs === 'string' && (specs.includes('height=') || specs.includes('width='))) {
          window.location.href = url;
        } else if (url) {
          const base = window.location.origin + window.location.pathname;
          pageApi.open(new URL(url, base).href);
        }
      }
      return open.call(window, url, name, specs);
    };

    // 9. The stored zoom of this origin; local storage may be refused, which must not stop the
    // set-up.
    try {
      setDefaultZoom();
    } catch (error) {
      console.log(error);
    }

    // 10. Key presses of an input method's composition (keyCode 229) must not reach the page's own
    // key handlers; the default action stays, so composing goes on in the field.
    document.addEventListener(
      'keydown',
      (event) => {
        if (event.keyCode === 229) {
          event.stopPropagation();
        }
      },
      true,
    );
  });
}

// Re-applies the zoom stored for this origin, if any.
function setDefaultZoom() {
  const zoom = window.localStorage.getItem('htmlZoom');
  if (zoom) {
    setZoom(zoom);
  }
}

// The last segment of an absolute address's path, still percent-encoded; "" when the path ends in
// "/".
function getFilenameFromUrl(url) {
  const path = new URL(url).pathname;
  return path.slice(path.lastIndexOf('/') + 1);
}
