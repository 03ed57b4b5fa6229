// An icon the browser's loader does not take (a data or file address) comes through the page's
// own fetch; `url` is given as the script's argument.
async function (url) {
  try {
    const response = await fetch(url);
    if (!response.ok) return '';
    const bytes = new Uint8Array(await response.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  } catch (e) {
    return '';
  }
}
