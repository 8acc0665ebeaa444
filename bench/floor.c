/* The floor of a dump run: what any inventory of the same machine must do at the least. It
 * reads exactly the files, links and listings a capture of that machine lists, and writes a
 * JSON file of the given size; nothing else (no parsing, no report, no log).
 *
 *   floor LIST ROOT OUT SIZE
 *
 * LIST has one entry a line, "f PATH" (a file read whole), "l PATH" (a link read) or "d PATH"
 * (a directory listed), PATH as the capture names it; ROOT is put in front of every PATH ("" for
 * the machine itself, a fixture tree's directory otherwise). OUT gets SIZE bytes of JSON.
 * bench/compare.sh makes LIST from a capture (`linux` section) and SIZE from Corvane's own dump
 * of the same machine. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void read_whole(const char *path) {
  char buffer[65536];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  close(fd);
}

static void list_dir(const char *path) {
  DIR *dir = opendir(path);
  if (dir == NULL) return;
  while (readdir(dir) != NULL) {
  }
  closedir(dir);
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: floor LIST ROOT OUT SIZE\n");
    return 2;
  }
  FILE *list = fopen(argv[1], "r");
  if (list == NULL) {
    perror(argv[1]);
    return 1;
  }
  char line[4096];
  char path[8192];
  char target[4096];
  while (fgets(line, sizeof line, list) != NULL) {
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
    if (n < 3 || line[1] != ' ') continue;
    snprintf(path, sizeof path, "%s%s", argv[2], line + 2);
    if (line[0] == 'f') {
      read_whole(path);
    } else if (line[0] == 'l') {
      if (readlink(path, target, sizeof target) < 0) target[0] = '\0';
    } else if (line[0] == 'd') {
      list_dir(path);
    }
  }
  fclose(list);

  /* One JSON text of exactly SIZE bytes: {"x":"xxx..."} (at least 8 bytes). */
  long size = strtol(argv[4], NULL, 10);
  if (size < 8) size = 8;
  char *json = malloc((size_t)size);
  if (json == NULL) return 1;
  memset(json, 'x', (size_t)size);
  memcpy(json, "{\"x\":\"", 6);
  memcpy(json + size - 2, "\"}", 2);
  int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    perror(argv[3]);
    return 1;
  }
  long written = 0;
  while (written < size) {
    ssize_t w = write(fd, json + written, (size_t)(size - written));
    if (w <= 0) return 1;
    written += w;
  }
  close(fd);
  free(json);
  return 0;
}
