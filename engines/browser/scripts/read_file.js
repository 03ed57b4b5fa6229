// The file's bytes as a data URL's base64 and its type; null when the bundle has no such file.
(async (file) => {
  const response = await fetch(file);
  if (!response.ok) return null;
  const bytes = new Blob([await response.arrayBuffer()]);
  const url = await new Promise((done) => {
    const reader = new FileReader();
    reader.onload = () => done(reader.result);
    reader.readAsDataURL(bytes);
  });
  return [response.headers.get('content-type') || 'application/octet-stream', url.slice(url.indexOf(',') + 1)];
})
