// Defines welkToast(msg): a short-lived dark message box at the bottom right of the page.
'use strict';

// The body exists only from here on; until then the page has no welkToast.
document.addEventListener('DOMContentLoaded', () => {
  const visibleMs = 3000;
  const fadeMs = 500;

  window.welkToast = (msg) => {
    const toast = document.createElement('div');
    toast.innerHTML = msg;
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
