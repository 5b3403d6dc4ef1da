// Defines welkToast(msg): a short-lived dark message box at the bottom right of the page.
'use strict';

// The body exists only from here on; until then the page has no welkToast.
document.addEventListener('DOMContentLoaded', () => {
  const visibleMs = 3000;
  const fadeMs = 500;

  // A page that enforces Trusted Types refuses markup given as a plain string. A message without
  // markup shows the same as text, so it never needs that sink; markup that such a page refuses
  // (the page's own call, or its policy's verdict) is shown as text rather than not at all.
  const setContent = (box, msg) => {
    if (typeof msg === 'string' && !/[<&\r\0]/.test(msg)) {
      box.textContent = msg;
      return;
    }
    try {
      box.innerHTML = msg;
    } catch {
      box.textContent = msg;
    }
  };

  window.welkToast = (msg) => {
    const toast = document.createElement('div');
    setContent(toast, msg);
    Object.assign(toast.style, {
      maxWidth: '60%',
      minWidth: '80px',
      padding: '0 12px',
      height: '32px',
      color: 'rgb(255, 255, 255)',
      lineHeight: '32px',
      textAlign: 'center',
      borderRadius: '8px',
      position: 'fixed',
      bottom: '24px',
      right: '28px',
      zIndex: '999999',
      background: 'rgba(0, 0, 0,.8)',
      fontSize: '13px',
    });
    document.body.appendChild(toast);

    setTimeout(() => {
      toast.style.transition = `transform ${fadeMs / 1000}s ease-in, opacity ${fadeMs / 1000}s ease-in`;
      toast.style.opacity = '0';
      // remove() rather than removeChild: the page may already have taken the box out.
      setTimeout(() => toast.remove(), fadeMs);
    }, visibleMs);
  };
});
