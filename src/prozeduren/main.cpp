// noxupdate MODE QUEUE-OR-TRANSFER-DIR LANGUAGE
int main() { return 0; }
