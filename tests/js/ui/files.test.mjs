import test from 'node:test';
import assert from 'node:assert/strict';
import { fileNameOf, platformName, saveStyle } from '../../../web/js/files.js';

test('a picked file is named by the last segment of its path, only with a proper extension', () => {
  const cases = [
    ['C:\\Users\\Sara\\Desktop\\mock exam 3.vemoexam', 'mock exam 3.vemoexam'],
    ['/home/sara/100%25 sure.vemo', '100%25 sure.vemo'],
    ['/home/sara/keys/شیمی دهم.vemo', 'شیمی دهم.vemo'],
    ['D:/mixed\\slashes/file.txt', 'file.txt'],
    ['/tmp/backup.tar.gz', 'backup.tar.gz'],
    ['/tmp/snake_case.my_ext', 'snake_case.my_ext'],
    ['/tmp/README', ''],
    ['/tmp/short.x', ''],
    ['/tmp/too-long.abcdefghijklm', ''],
    ['/tmp/twelve.abcdefghijkl', 'twelve.abcdefghijkl'],
    ['/tmp/trailing.', ''],
    ['/tmp/space.tx t', ''],
    ['/tmp/folder.d/', ''],
  ];
  for (const [path, name] of cases) assert.equal(fileNameOf(path), name, path);
});

test('files are always saved through the dialog, and the platform is Windows', () => {
  assert.equal(saveStyle(), 'dialog');
  assert.equal(platformName(), 'windows');
});
