/* Writes the C source of the typed call forms' test exports: one export per
 * form of 0 to 4 arguments, each a number or a text, with a number or a text
 * result (62 in all), named after the form's code, "ext_typed_<code>".
 * Each answers what the tests can work out from the arguments alone: a text
 * result is "<code>|" and the arguments ("%g" or the text, "(null)" for a
 * null text) joined by ","; a number result is code * 1000 plus, for each
 * argument i, (i + 1) times the number or the text's length (-1 for null).
 * Usage: make_typed_forms OUT.c */
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* out = fopen(argv[1], "w");
    if (!out) return 1;
    fprintf(out, "/* Made by make_typed_forms.c. */\n#include <stdio.h>\n#include <string.h>\n");
    fprintf(out, "static char g_text[512];\n");
    fprintf(out, "static double Len(const char* s) { return s ? (double)strlen(s) : -1.0; }\n");
    for (int n = 0; n <= 4; ++n)
        for (unsigned mask = 0; mask < (1u << n); ++mask)
            for (int textResult = 0; textResult < 2; ++textResult) {
                long code = textResult ? 2 : 1, place = 10;
                for (int i = 0; i < n; ++i, place *= 10) code += place * (((mask >> i) & 1) ? 2 : 1);
                fprintf(out, "%s ext_typed_%ld(", textResult ? "const char*" : "double", code);
                for (int i = 0; i < n; ++i)
                    fprintf(out, "%s%s a%d", i ? ", " : "", ((mask >> i) & 1) ? "const char*" : "double", i);
                fprintf(out, "%s) {\n", n ? "" : "void");
                if (textResult) {
                    fprintf(out, "    int at = snprintf(g_text, sizeof g_text, \"%ld|\");\n", code);
                    for (int i = 0; i < n; ++i) {
                        if ((mask >> i) & 1)
                            fprintf(out, "    at += snprintf(g_text + at, sizeof g_text - at, \"%s%%s\", a%d ? a%d : \"(null)\");\n",
                                    i ? "," : "", i, i);
                        else
                            fprintf(out, "    at += snprintf(g_text + at, sizeof g_text - at, \"%s%%g\", a%d);\n", i ? "," : "", i);
                    }
                    fprintf(out, "    (void)at;\n    return g_text;\n}\n");
                } else {
                    fprintf(out, "    return %ld000.0", code);
                    for (int i = 0; i < n; ++i)
                        fprintf(out, ((mask >> i) & 1) ? " + %d * Len(a%d)" : " + %d * a%d", i + 1, i);
                    fprintf(out, ";\n}\n");
                }
            }
    fclose(out);
    return 0;
}
