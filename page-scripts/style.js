// Style sheets for every page: clutter of known sites hidden, their layout adjusted, the root
// scrollbar hidden; on macOS with a hidden title bar, headers moved below the window buttons and a
// drag strip.
'use strict';

// On the window, so that it runs after the document's listeners (toast and events set-up).
window.addEventListener('DOMContentLoaded', () => {
  const contentCSS = `
    /* Advertisements, carousels, download banners, language switchers and footer notices. */
    .c-swiper-container, .download_entry, .lang, .wwads-cn, .adsbygoogle, #masthead-ad,
    .download-banner, .language-switcher, .footer-notice, #page .site-footer,
    .drawing-board .toolbar .actions {
      display: none !important;
    }
    #Rightbar .box, #Main .box.promoted, #Bottom .inner {
      display: none !important;
    }
    #Wrapper {
      background-color: #F8F8F8 !important;
      background-image:none !important;
    }
    html::-webkit-scrollbar {
      display: none !important;
    }
    #Top {
      border-bottom: none;
    }

    /* Application shells: header menus and side-bar entries; the avatar shows on hover only. */
    #app .header-menu, #app .sidebar .entry, #root .sidebar > a:nth-of-type(3),
    #global .header .dropdown-nav {
      display: none !important;
    }
    #app .header .right .avatar {
      opacity: 0;
      transition: opacity 0.3s;
    }
    #app .header .right .avatar:hover {
      opacity: 1;
    }
    .chakra-ui-light #app .chakra-heading, .chakra-ui-dark #app .chakra-heading,
    #app .chakra-stack, .app-main .sidebar, .chakra-modal__content-container .chakra-modal__header {
      padding-top: 10px;
    }

    /* #__next: menus, footers, badges and small print out, a roomier message column. */
    #__next .menu-extra, #__next footer, #__next .badge, #__next .upgrade-link {
      display: none !important;
    }
    #__next nav .share-links {
      display: none;
    }
    #__next .small-print {
      visibility: hidden;
      height: 15px;
    }
    #__next .small-print-note {
      visibility: hidden;
      height: 0px;
    }
    #__next main > section {
      width: 100%;
      max-width: 1000px;
    }
    #__next aside {
      min-width: 260px;
    }
    #__next nav.conversation-nav {
      width: 100%;
    }
    #__next .message-text {
      word-break: break-all;
    }
    #__next .corner-button {
      margin-top:20px;
      margin-left: 10px;
    }
    #__next .section-header {
      padding-top: 10px;
    }

    /* #react-root: promotions and side column out; the message drawer invisible. */
    #react-root [data-testid="placement"], #react-root [role="tablist"] .promoted-tab,
    #react-root a.premium-link, #react-root [data-testid="upsell-button"] {
      display: none !important;
    }
    #react-root [data-testid="trends-link"] {
      display: none;
    }
    #react-root [data-testid="sidebar-column"] {
      visibility: hidden;
      width: 0 !important;
      margin: 0 !important;
      padding: 0 !important;
    }
    #react-root [data-testid="messages-drawer"] {
      visibility: hidden !important;
    }
    .panel.give_me .nav_view {
      top: 164px !important;
    }

    @media only screen and (min-width: 1000px) {
      #react-root main[role="main"] > div {
        justify-content: center !important;
      }
      #react-root [data-testid="primary-column"] {
        width: 700px !important;
        max-width: 700px !important;
      }
      #react-root [data-testid="primary-column"] > div {
        width: 100% !important;
      }
      #react-root header[role="banner"] {
        position: fixed !important;
        left: 0 !important;
        top: 0;
        bottom: 0;
        z-index: 2;
      }
      #react-root header[role="banner"] > div {
        align-items: flex-start !important;
      }
      #react-root header[role="banner"] nav {
        transition: 0.5s cubic-bezier(0.2, 0.8, 0.2, 1);
      }
      #react-root header[role="banner"] nav:hover {
        backdrop-filter: blur(12px) !important;
      }
      #react-root header[role="banner"] nav a .label {
        color: transparent;
        transition: 0.5s cubic-bezier(0.2, 0.8, 0.2, 1);
      }
      #react-root header[role="banner"] nav:hover a .label {
        color: inherit;
      }
      #react-root header[role="banner"] nav a .badge-count {
        opacity: 0;
        transition: 0.5s cubic-bezier(0.2, 0.8, 0.2, 1);
      }
      #react-root header[role="banner"] nav:hover a .badge-count {
        opacity: 1;
      }
      #react-root header[role="banner"] .compose-button .label {
        color: transparent;
        transition: 0.5s cubic-bezier(0.2, 0.8, 0.2, 1);
      }
      #react-root header[role="banner"]:hover .compose-button .label {
        color: inherit;
      }
      #react-root header[role="banner"] .account-switcher .label {
        color: transparent;
        transition: 0.5s cubic-bezier(0.2, 0.8, 0.2, 1);
      }
      #react-root header[role="banner"]:hover .account-switcher .label {
        color: inherit;
      }
    }

    @media only screen and (min-width: 1265px) {
      #react-root [data-testid="sidebar-column"] form[role="search"] {
        visibility: visible !important;
        position: fixed;
        top: 12px;
        right: 16px;
        z-index: 3;
      }
      #react-root form[role="search"] input {
        width: 150px;
      }
      #react-root form[role="search"] input:focus {
        width: 328px;
      }
      #react-root form[role="search"]:focus-within {
        width: 374px;
      }
      #react-root [data-testid="search-dropdown"] {
        width: 374px !important;
      }
      #react-root [data-testid="search-dropdown"] > div {
        max-width: 374px !important;
      }
      #react-root [data-testid="search-filters"] {
        visibility: visible !important;
        position: fixed;
        top: 12px;
        right: 16px;
      }
      #react-root [data-testid="search-filters"] > div {
        width: 240px;
      }
    }

    @media (min-width:1280px) {
      #__next .text-column, #__next form.stretch {
        max-width: 48rem;
      }
    }

    #__next .prose ol li p {
      display: inline;
      margin: 0;
    }
  `;

  const topPaddingCSS = `
    /* Headers and navigations below the window buttons of a window without a title bar. */
    #__next header.main-header {
      padding-top: 16px;
      padding-left: 84px;
    }
    #__next nav.top-nav {
      padding-top: 12px;
    }
    #__next .page-header {
      padding-top: 10px;
    }
    #__next .sub-nav {
      padding-top: 6px;
    }
    #__next .sticky.bg-black {
      padding-top: 0px;
    }
    #__next .header-button {
      margin-left: 60px;
      margin-right: -10px;
    }
    #__next .sidebar .links-primary, #__next .sidebar .links-secondary,
    #__next .fixed.bottom-0.right-0 {
      display: none !important;
    }
    #__next .small-print-line {
      visibility: hidden;
    }
    #layout ytmusic-nav-bar {
      padding-top: 20px;
    }
    ytd-masthead #container {
      padding-top: 12px;
    }
    ytd-masthead #background {
      height: 68px;
    }
    .columns .header, .main .header {
      padding-top: 30px;
    }
    .geist-page .dashboard-nav {
      padding-top:10px;
    }
    .geist-page .sub-menu button {
      margin-top:24px;
    }
    #app .header a.home-link {
      padding-top:10px;
    }
    .container-with-note #home, .container-with-note #switcher {
      top: 30px;
    }
    #header-area .header-left, #header-area .header-right {
      padding-top: 20px;
    }
    #page .main-header, .cb-layout-basic--navbar, .fui-FluentProvider .home-button,
    #app .split-pane .pane-header, #__next .sidebar .logo {
      padding-top: 20px;
    }
    #tabs-sidebar--tabpanel-0 .panel-header {
      padding-top: 15px;
    }
    #tabs-sidebar--tabpanel-1 .panel-header {
      padding-top: 30px;
    }
    #tabs-sidebar--tabpanel-2 .panel-header {
      padding-top: 20px;
      height: 70px;
    }
    .lark .dashboard-sidebar, .lark .dashboard-sidebar .sidebar-part {
      padding-top:15px;
    }
    .lark aside {
      top: 15px;
    }
    .wrap.h1body-exist.max-container .menu-button {
      top: 28px;
    }

    /* The drag element becomes a strip across the top of the window. */
    #welk-top-dom:active {
      cursor: grabbing;
      cursor: -webkit-grabbing;
    }
    #welk-top-dom {
      position:fixed;
      background:transparent;
      top:0;
      width: 100%;
      height: 20px;
      cursor: grab;
      -webkit-app-region: drag;
      user-select: none;
      -webkit-user-select: none;
      z-index: 99999;
    }

    @media (max-width:767px) {
      #__next .sticky.top-0 {
        padding-top: 20px;
      }
      #__next .header-block {
        height: 0px;
      }
    }
  `;

  const addStyle = (css) => {
    const style = document.createElement('style');
    // Text, not markup: the same sheet, and no sink that a Trusted Types page would refuse.
    style.textContent = css;
    document.head.appendChild(style);
  };

  addStyle(contentCSS);
  const isMac = navigator.platform.toUpperCase().includes('MAC');
  if (window.welkConfig?.hide_title_bar && isMac) {
    addStyle(topPaddingCSS);
  }
});
