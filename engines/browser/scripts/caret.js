// The caret in CSS pixels of the viewport, [x, y, width, height], in the focused element of the
// page or of a same-origin inner frame (the frames' places added); with the focus in a frame of
// another origin, {frame: [x, y]}, the place of that frame's viewport. In a text field, measured from
// the field's own font, alignment and wrapping (nothing is added to the page's document to
// measure it); where a field has no selection to read (email, number) the caret is taken at the
// end of its text. In editable content or a document in design mode, the selection's end.
(() => {
  const px = (v) => parseFloat(v) || 0;
  let e = document.activeElement, doc = document, dx = 0, dy = 0;
  while (e && (e.localName === 'iframe' || e.localName === 'frame')) {
    const r = e.getBoundingClientRect(), style = doc.defaultView.getComputedStyle(e);
    dx += r.left + e.clientLeft + px(style.paddingLeft);
    dy += r.top + e.clientTop + px(style.paddingTop);
    let inner = null;
    try { inner = e.contentDocument; } catch (_) {}
    // A frame of another origin measures its caret itself; this is where its viewport begins.
    if (!inner) return {frame: [dx, dy]};
    doc = inner;
    e = inner.activeElement;
  }
  const at = (x, y, w, h) => [x + dx, y + dy, w, h];
  const typed = /^(text|search|email|url|tel|password|number)$/;
  if (e && (e.localName === 'textarea' || (e.localName === 'input' && typed.test(e.type)))) {
    const area = e.localName === 'textarea';
    const style = doc.defaultView.getComputedStyle(e);
    let end = null;
    try { end = e.selectionEnd; } catch (_) {}
    const text = e.type === 'password' ? '\u2022'.repeat(e.value.length) : e.value;
    if (typeof end !== 'number') end = text.length;
    const context = new OffscreenCanvas(1, 1).getContext('2d');
    context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const measure = (t) => context.measureText(t).width;
    const box = e.getBoundingClientRect();
    const width = e.clientWidth - px(style.paddingLeft) - px(style.paddingRight);
    // A text area's lines as it wraps them: at spaces, between CJK characters, and inside a word
    // wider than a line; each line's start in the text.
    const lines = [];
    let start = 0;
    for (const hard of area ? text.split('\n') : [text]) {
      let line = {start, text: ''};
      const tokens = hard.match(/\s+|[\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef]|[^\s\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef]+/g) || [];
      let offset = start;
      for (let token of tokens) {
        const word = !/^\s/.test(token);
        if (area && word && line.text && measure(line.text + token) > width) {
          lines.push(line);
          line = {start: offset, text: ''};
        }
        while (area && word && !line.text && token.length > 1 && measure(token) > width) {
          let fits = token.length - 1;
          while (fits > 1 && measure(token.slice(0, fits)) > width) --fits;
          lines.push({start: offset, text: token.slice(0, fits)});
          offset += fits;
          token = token.slice(fits);
          line = {start: offset, text: ''};
        }
        line.text += token;
        offset += token.length;
      }
      lines.push(line);
      start += hard.length + 1;
    }
    let row = 0;
    while (row + 1 < lines.length && lines[row + 1].start <= end) ++row;
    const line = lines[row];
    const rtl = style.direction === 'rtl', align = style.textAlign;
    const share = align === 'center' ? 0.5
        : align === 'right' || (align === 'end' && !rtl) || (align === 'start' && rtl) ? 1 : 0;
    const free = Math.max(0, width - measure(line.text.replace(/\s+$/, '')));
    const left = box.left + px(style.borderLeftWidth) + px(style.paddingLeft) - e.scrollLeft + free * share;
    const fontHeight = px(style.fontSize) * 1.2;
    const lineHeight = style.lineHeight === 'normal' ? fontHeight : px(style.lineHeight);
    const contentHeight = box.height - px(style.borderTopWidth) - px(style.borderBottomWidth) -
                          px(style.paddingTop) - px(style.paddingBottom);
    // A single line sits in the middle of the field; more lines run from its top.
    const top = box.top + px(style.borderTopWidth) + px(style.paddingTop) - e.scrollTop +
                (area ? 0 : Math.max(0, (contentHeight - fontHeight) / 2));
    return at(left + measure(line.text.slice(0, end - line.start)), top + row * lineHeight, 1, fontHeight);
  }
  const s = doc.getSelection();
  const editable = doc.designMode === 'on' || (e && e.isContentEditable);
  if (!editable || !s || !s.rangeCount) return null;
  const range = s.getRangeAt(0).cloneRange();
  range.collapse(false);
  const r = range.getClientRects()[0] || range.getBoundingClientRect();
  if (r && (r.width || r.height)) return at(r.left, r.top, Math.max(1, r.width), r.height);
  // An empty line gives no rectangle: the start of its element stands for it.
  const node = range.startContainer.nodeType === Node.ELEMENT_NODE ? range.startContainer : range.startContainer.parentElement;
  const b = node ? node.getBoundingClientRect() : null;
  return b ? at(b.left, b.top, 1, b.height) : null;
})()
