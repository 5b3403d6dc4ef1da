// Makes a file in the page and saves it the way many sites do: a blob address on an anchor that
// the page creates and clicks without inserting it.
document.getElementById('generate').addEventListener('click', () => {
  const text = `Made by the demo page at ${new Date().toISOString()}\n`;
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = 'generated.txt';
  anchor.click();
});
