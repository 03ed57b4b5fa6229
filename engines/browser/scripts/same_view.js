// Keeps window.open and links to other windows in this view: they load here instead. Installed
// once per document; the flag turns it on and off.
(() => {
  const key = Symbol.for("quillora.sameView");
  if (window[key]) { window[key].on = %s; return; }
  const state = window[key] = { on: %s };
  const open = window.open;
  window.open = function (url, ...rest) {
    if (!state.on) return open.call(this, url, ...rest);
    if (url) location.href = new URL(String(url), location.href).href;
    return null;
  };
  addEventListener("click", e => {
    const link = state.on && e.target instanceof Element ? e.target.closest("a[href]") : null;
    if (!link) return;
    const target = link.target.toLowerCase();
    if ((target && !["_self", "_top", "_parent"].includes(target)) || e.ctrlKey || e.shiftKey || e.metaKey) {
      e.preventDefault();
      location.href = link.href;
    }
  }, true);
})()
