// Served at the application address as /cli.js; lists the page commands of this build.
console.info("Tolvex commands: download_file {url, filename}, download_file_by_binary {filename, binary}.");
