// Served at the application address as /dev.js; tells a developer where the page API lives.
console.info("Tolvex: the page API is window.__TOLVEX__ on pages of the configured site.");
//# sourceMappingURL=dev.js.map
