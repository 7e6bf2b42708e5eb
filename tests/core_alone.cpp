// Links every object of the core and nothing of the front ends.
int main()
{
    return 0;
}
